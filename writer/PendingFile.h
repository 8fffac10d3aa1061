#pragma once

#include "writer/OutputFolder.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace corvalisk::render
{

/** Where a pending file goes: a name in a held folder, the target as the user typed it, and
    whether a file already there may be replaced. */
struct Destination
{
    std::shared_ptr<const OutputFolder> folder;
    std::filesystem::path name;
    std::string shownAs;
    bool replace = false;
};

/** A file written under an unfinished name in its target's folder, flushed to the disk and
    renamed over the target only once complete: at every instant the target is the old file
    whole or the new one. A replaced file's permissions and group carry over. Until then the
    unfinished file goes with the object, or with the process when a signal handler calls
    removePendingFiles; while the process lives it holds a lock on it, so that another run can
    tell one left by a process that died (OutputFolder::removeAbandonedFiles). */
class PendingFile
{
public:
    /** Creates the unfinished file; throws FileError naming the target where it cannot. */
    explicit PendingFile (Destination destination);
    ~PendingFile();

    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

    const std::string& shownAs() const { return destination.shownAs; }

    /** A path that leads to the unfinished file while it is pending, to read it back by. */
    std::filesystem::path unfinishedPath() const;

    /** At the current position; each throws FileError naming the target where the system refuses. */
    void write (const void* data, size_t size);
    size_t read (void* data, size_t size);
    int64_t seek (int64_t offset, int whence); // as lseek: SEEK_SET, SEEK_CUR or SEEK_END
    int64_t size();

    /** Puts the file in place; see commitTogether. */
    void commit() { commitTogether ({ this }); }

    /** Flushes the files, checks that their folders are still where their paths lead, and
        renames them over their targets in one short step during which no signal is taken:
        all of them, or where one cannot be put in place, none (a target that appeared since a
        file that may not replace one was begun included). Throws FileError naming the file
        that could not; every target is then as it was. Windows cannot undo a rename over a
        file: there a target that another program keeps from being replaced is found before
        any file moves, and only a rename that fails after that leaves the ones before it. */
    static void commitTogether (const std::vector<PendingFile*>& files);

private:
    void discard() noexcept; // removes the unfinished file, if it is still there

    Destination destination;
    std::filesystem::path unfinishedName;
#if defined(_WIN32)
    void* handle = nullptr;
#else
    int descriptor = -1;
#endif
    int slot = -1; // where a signal handler finds the file; -1 once it is gone or in place
};

/** The bytes as the whole file at the path, put in place at once: a file already there is
    replaced, and is whole until it is. For the files a build makes; throws FileError. */
void replaceWholeFile (const std::filesystem::path& path, std::string_view bytes);

/** For a signal handler that ends the process: removes every pending file, waiting out the
    instants in which another thread is creating one or putting one in place, and keeps any more
    from being created. Neither allocates nor locks. */
void removePendingFiles() noexcept;

} // namespace corvalisk::render
