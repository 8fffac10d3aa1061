#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvalisk::render
{

/** A file operation the system refused; what() is one line naming the file as the user did. */
class FileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** The system's own words for an error number (errno, or GetLastError on Windows). */
std::string systemMessage (int error);

enum class EntryKind
{
    missing,
    plainFile,
    folder,
    symbolicLink, // only where links are not followed
    fifo,
    socket,
    blockDevice,
    characterDevice,
    other,
};

/** What the path names, following symbolic links all the way or not at the last name. */
EntryKind entryKind (const std::filesystem::path& path, bool followLastLink);

/** A file by the file system's identity: its device (volume) and node (file index). */
struct FileNode
{
    uint64_t device = 0, node = 0;

    bool operator== (const FileNode& other) const { return device == other.device && node == other.node; }
};

/** What stands under a name in a folder: the name itself, never a link's target. */
struct FolderEntry
{
    EntryKind kind = EntryKind::missing;
    bool readOnly = false;     // its owner may not write it (its mode, or Windows' read-only attribute)
    bool otherOwner = false;   // it belongs to another user
    bool foreignGroup = false; // its group is none this process may give a file
};

/** A folder held open from the checks on what it holds until what is written into it is in
    place: every file is created, renamed and removed relative to it, never by its path again,
    so that a folder moved, replaced or swapped for a link meanwhile can neither receive nor
    redirect a file. isStillThere tells whether the path still leads to it. */
class OutputFolder
{
public:
    /** Opens the folder the path names; shownAs is the path as the user typed it. A last name
        that is a symbolic link is followed (the user named the link); otherwise it must stay
        a folder. Throws FileError. */
    OutputFolder (std::filesystem::path path, std::string shownAs);

    /** Creates the folder `name` in this one and holds it; throws FileError. */
    OutputFolder createFolder (const std::filesystem::path& name, std::string shownAs) const;

    ~OutputFolder();
    OutputFolder (OutputFolder&& other) noexcept;
    OutputFolder (const OutputFolder&) = delete;
    OutputFolder& operator= (const OutputFolder&) = delete;
    OutputFolder& operator= (OutputFolder&&) = delete;

    const std::string& shownAs() const { return shown; }
    bool isSameFolder (const OutputFolder& other) const { return device == other.device && node == other.node; }

    FolderEntry entry (const std::filesystem::path& name) const;

    /** Whether this process may create and remove files in it. */
    bool mayWriteInto() const;

    /** Whether the path still leads to the folder held: not moved, removed or replaced, and a
        link the user named not turned elsewhere. */
    bool isStillThere() const;

    /** Removes the unfinished files of the targets named that processes which ended without
        finishing (killed, or a power cut) left here: a live process holds a lock on each of its
        own. Never one of the files kept (those the run reads), nor, where files have owners,
        one of another user's. Gives the names removed. */
    std::vector<std::string> removeAbandonedFiles (const std::vector<std::filesystem::path>& targets,
                                                   const std::vector<FileNode>& kept) const;

#if defined(_WIN32)
    /** The folder's full path, which cannot change while it is held. */
    const std::filesystem::path& heldPath() const
    {
        return fullPath;
    }
#else
    int descriptor() const
    {
        return handle;
    }
#endif

private:
    OutputFolder() = default;
    void hold (bool followLastLink); // opens `path`; throws FileError

    std::filesystem::path path;
    std::string shown;
    bool followsLink = false;
    uint64_t device = 0, node = 0;
#if defined(_WIN32)
    void* handle = nullptr; // INVALID_HANDLE_VALUE where none
    std::filesystem::path fullPath;
#else
    int handle = -1;
#endif
};

/** The name a file is written under until it is complete: hidden, saying what it is, with 64
    random bits (".take.wav.corvalisk-unfinished-0123456789abcdef"); and whether a name is one
    of the target's. */
std::filesystem::path unfinishedNameFor (const std::filesystem::path& name);
bool isUnfinishedNameOf (const std::filesystem::path& name, const std::filesystem::path& target);

} // namespace corvalisk::render
