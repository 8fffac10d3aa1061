/*
 * Decides, before any output is written, whether every output of a run may be written, and keeps
 * the folders they go into held. refuseClashes compares paths by identity and needs no
 * OutputPlaces. The OutputPlaces constructor sorts the outputs into places by folder and checks
 * each one; readyForWriting then creates a folder that was still missing, and destinationOf looks
 * the place up again, so it belongs after both. A place without a folder stands for one yet to be
 * created, and all three steps rely on the same map of places. A refusal leaves as a Failure with
 * the user's own spelling of the path.
 */
#include "tools/files/PathChecks.h"

#include "tools/files/Failure.h"
#include "tools/files/UserPath.h"

#include <algorithm>
#include <map>

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corvalisk::render
{
namespace
{
constexpr int longestName = 255; // bytes in one name, on every file system we write to

#if JUCE_WINDOWS
// The volume's serial number and the file's index on it stand for device and node, so two
// spellings of one file, or two hard links to it, compare equal. The name stays empty, which marks
// a file that exists.
std::optional<FileIdentity> existingIdentity (const juce::File& file)
{
    // No access rights are asked for, since only the file's attributes are wanted, and every kind
    // of sharing is allowed, so a file that another program has open can still be identified.
    const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr); // folders too
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info {};
    const auto known = GetFileInformationByHandle (handle, &info);
    // Closed before the result is looked at, so that neither return below leaves the handle open.
    CloseHandle (handle);
    if (! known)
        return std::nullopt;
    // The high half is widened to 64 bits before the shift, as a 32-bit value cannot be shifted by
    // 32: high 1 and low 5 give 4294967301.
    return FileIdentity { info.dwVolumeSerialNumber, (uint64_t) info.nFileIndexHigh << 32 | info.nFileIndexLow, {} };
}

// "Take.WAV" and "take.wav" both become "take.wav", so two outputs that do not exist yet still
// clash when only their case differs.
juce::String comparableName (const juce::String& name)
{
    return name.toLowerCase(); // names on Windows differ in more than case
}
#else
// stat follows symbolic links, so a link has the identity of the file it leads to. A link that
// leads nowhere gives nothing, and identityOf then falls back on its folder and name.
std::optional<FileIdentity> existingIdentity (const juce::File& file)
{
    struct stat info
    {
    };
    if (stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;
    return FileIdentity { (uint64_t) info.st_dev, (uint64_t) info.st_ino, {} };
}

// Case counts here: "A.wav" and "a.wav", neither of them there yet, are two files.
juce::String comparableName (const juce::String& name)
{
    return name;
}
#endif

Failure cannotWrite (const NamedPath& output, const juce::String& why)
{
    return { "cannot write " + output.path.text + ": " + why };
}
} // namespace

std::optional<FileIdentity> identityOf (const juce::File& file)
{
    if (auto identity = existingIdentity (file))
        return identity;
    // The folder is identified by the file system too, so "a/x.wav" and "b/x.wav" agree where b is
    // a link to a, even before x.wav exists. The name tells apart new files in one folder, and
    // keeps a new file from being taken for the folder itself.
    auto folder = existingIdentity (file.getParentDirectory());
    if (folder.has_value())
        folder->name = comparableName (file.getFileName());
    return folder;
}

void refuseClashes (const std::vector<NamedPath>& reads, const std::vector<NamedPath>& writes)
{
    // Every file seen so far, by identity, with the path that named it.
    std::map<FileIdentity, const NamedPath*> seen;
    // Reads go in first and are not checked against each other: reading one file twice is
    // harmless, and emplace keeps the first path that named it.
    for (const auto& read : reads)
        if (const auto identity = identityOf (read.path.file))
            seen.emplace (*identity, &read);

    // Each write is added as it is checked, so it meets the reads and the writes before it. A path
    // without an identity is passed over here; its folder does not exist, which is for
    // OutputPlaces to judge.
    for (const auto& write : writes)
        if (const auto identity = identityOf (write.path.file))
            if (const auto [earlier, fresh] = seen.emplace (*identity, &write); ! fresh)
                throw Failure { write.option + " " + write.path.text + " and " + earlier->second->option + " " +
                                    earlier->second->path.text + " are the same file; nothing was written",
                                exitUsage };
}

namespace
{
juce::String textOf (const std::string& utf8)
{
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

/** The folder without the separators that may end it: "out/" is "out". */
std::filesystem::path withoutTrailingSeparators (std::filesystem::path folder)
{
    // "out/" has no file name, so one step up gives "out". The root "/" has none either but is its
    // own parent; the test for a relative part ends the loop there.
    while (! folder.has_filename() && folder.has_relative_path())
        folder = folder.parent_path();
    return folder;
}

/** The folder of an output as the user typed it: "out" for "out/x.wav", "." for "x.wav". */
juce::String typedFolderText (const UserPath& output)
{
    // "out/x.wav" loses the five characters of its name and leaves "out/", which is trimmed to
    // "out".
    const auto folder = output.text.dropLastCharacters (typedName (output).length());
    const auto trimmed = folder.trimCharactersAtEnd ("/\\");
    // For "/x.wav" trimming leaves nothing, so the first separator is kept and the folder shows as
    // "/".
    return folder.isEmpty() ? "." : trimmed.isEmpty() ? folder.substring (0, 1) : trimmed;
}

/** A folder held, or a Failure that says why it cannot be, for the output named. */
std::shared_ptr<const OutputFolder> holdFolder (const std::filesystem::path& folder, const NamedPath& output)
{
    const auto shown = typedFolderText (output.path);
    const auto kind = entryKind (folder, true);
    // A reason from the system, such as a denied permission higher up the path, goes before "no
    // such folder", which would mislead there.
    if (const auto why = whyUnreachable (folder); kind == EntryKind::missing && why.isNotEmpty())
        throw cannotWrite (output, why);
    if (kind == EntryKind::missing)
        throw cannotWrite (output, "no such folder");
    if (kind != EntryKind::folder)
        throw cannotWrite (output, textOf (folder.filename().u8string()) + " is not a folder");
    try
    {
        return std::make_shared<const OutputFolder> (folder, shown.toStdString());
    }
    catch (const FileError& error)
    {
        throw Failure { textOf (error.what()) };
    }
}
} // namespace

OutputPlaces::OutputPlaces (const std::vector<NamedPath>& writes, const UserPath& createdFolder, bool overwrite)
    : folderToCreate (createdFolder)
    , replace (overwrite)
{
    // The order matters: the name is checked before its folder is looked for, and placeFor must
    // have held the folder before checkTarget looks into it.
    for (const auto& output : writes)
    {
        const auto& text = output.path.text;
        const auto name = typedName (output.path);
        if (text.endsWithChar ('/') || text.endsWithChar ('\\') || name.isEmpty() || name == "." || name == "..")
            throw cannotWrite (output, "that names a folder; give a file name");
        // Counted in UTF-8 bytes, not characters: 200 letters of two bytes each make 400 and are
        // refused.
        if ((int) name.getNumBytesAsUTF8() > longestName)
            throw cannotWrite (output, "the name is longer than file systems allow");
        auto& place = placeFor (output);
        checkTarget (output, place);
        // "out/x.wav" is kept as "x.wav" and "out/", so that later messages can repeat the folder
        // as typed.
        place.targets.push_back ({ nativePath (name), text.dropLastCharacters (name.length()) });
    }
}

OutputPlaces::Place& OutputPlaces::placeFor (const NamedPath& output)
{
    // The key is the folder's spelling without ending separators. destinationOf must build it the
    // same way, or it will not find the place.
    const auto folder = withoutTrailingSeparators (typedFolder (output.path));
    if (const auto known = places.find (folder); known != places.end())
        return known->second;

    // Inserted empty and filled in below. A throw on the way ends the constructor, so a
    // half-filled place is never used.
    auto& place = places[folder];
    const auto isCreated =
        folderToCreate.isGiven() && folder == withoutTrailingSeparators (nativePath (folderToCreate.text));
    // Only the folder to be created may be missing. Others pass as folders here, because
    // holdFolder makes its own check and has its own messages.
    const auto kind = isCreated ? entryKind (folder, true) : EntryKind::folder;
    if (kind == EntryKind::missing)
    {
        // Only the last folder is made: a mistyped path leaves no trail of folders.
        const auto above = withoutTrailingSeparators (folder.parent_path());
        // A bare "renders" has no parent in its text, so the current folder stands in; for "a/b"
        // it is "a".
        const auto parent = above.empty() ? std::filesystem::path (".") : above;
        const auto parentKind = entryKind (parent, true);
        const auto cannotCreate = "cannot create the folder " + folderToCreate.text + ": ";
        if (parentKind == EntryKind::missing)
            throw Failure { cannotCreate + "no such folder " + textOf (parent.u8string()) };
        if (parentKind != EntryKind::folder)
            throw Failure { cannotCreate + textOf (parent.u8string()) + " is not a folder" };
        try
        {
            // The parent is held from now on, and readyForWriting creates the folder through it
            // rather than by looking the path up again.
            place.parent.emplace (parent, parent.u8string());
        }
        catch (const FileError& error)
        {
            throw Failure { textOf (error.what()) };
        }
        if (! place.parent->mayWriteInto())
            throw Failure { cannotCreate + textOf (parent.u8string()) + " is not writable" };
        // Left without a folder, which tells checkTarget to pass its outputs and readyForWriting
        // to create it.
        return place;
    }
    if (kind != EntryKind::folder)
        throw Failure { folderToCreate.text + " is " + describeKind (kind) + ", not a folder" };
    place.folder = holdFolder (folder, output);
    return place;
}

void OutputPlaces::checkTarget (const NamedPath& output, const Place& place) const
{
    if (place.folder == nullptr)
        return; // in a folder yet to be made
    const auto entry = place.folder->entry (nativePath (typedName (output.path)));
    const auto& text = output.path.text;
    if (entry.kind == EntryKind::folder)
        throw cannotWrite (output, "it is a folder");
    if (entry.kind == EntryKind::symbolicLink)
        throw Failure { text + " is a symbolic link: an output is never written through a link nor replaces "
                               "one; name the file it leads to, or remove the link",
                        exitUsage };
    if (entry.kind != EntryKind::plainFile && entry.kind != EntryKind::missing)
        throw cannotWrite (output, "it is " + describeKind (entry.kind) + ", not a plain file, and is not replaced");
    // Asked before a missing target returns, because a new file needs a writable folder as much as
    // a replaced one does.
    if (! place.folder->mayWriteInto())
        throw cannotWrite (output, "its folder is not writable");
    if (entry.kind == EntryKind::missing)
        return;

    const auto refuse = [&] (const juce::String& why) {
        return Failure { text + " " + why + ": it is not replaced, even with --overwrite", exitUsage };
    };
    // These three come before the test of replace, so that nobody is told to add --overwrite for a
    // file that it would not replace.
    if (entry.readOnly)
        throw refuse ("is read-only");
    if (entry.otherOwner)
        throw refuse ("belongs to another user");
    if (entry.foreignGroup)
        throw refuse ("belongs to a group that is not yours");
    if (! replace)
        throw Failure { text + " exists: add --overwrite to replace it" +
                            (output.option == "OUTPUT" ? " (to render several files, give --out-dir)" : ""),
                        exitUsage };
}

juce::StringArray OutputPlaces::readyForWriting (const std::vector<NamedPath>& readPaths)
{
    // All folders must exist before the loop further down, which uses the folder of every place.
    for (auto& [path, place] : places)
        if (place.folder == nullptr)
            try
            {
                place.folder = std::make_shared<const OutputFolder> (
                    place.parent->createFolder (path.filename(), folderToCreate.text.toStdString()));
                place.parent.reset();
            }
            catch (const FileError& error)
            {
                throw Failure { textOf (error.what()) };
            }

    std::vector<FileNode> reads;
    // existingIdentity rather than identityOf: for a file that is not there, identityOf would give
    // the node of its folder, and this list is to hold only nodes of files read.
    for (const auto& read : readPaths)
        if (const auto identity = existingIdentity (read.path.file))
            reads.push_back ({ identity->device, identity->node });

    juce::StringArray lines;
    for (const auto& [path, place] : places)
        for (const auto& target : place.targets)
            for (const auto& name : place.folder->removeAbandonedFiles ({ target.name }, reads))
                lines.add ("removed " + target.typedFolder + textOf (name) +
                           ", an unfinished file that a run which did not end left behind");
    return lines;
}

// Throws std::out_of_range for an output in a folder the constructor did not see. For a created
// folder the place holds no folder until readyForWriting has run.
Destination OutputPlaces::destinationOf (const UserPath& output) const
{
    const auto& place = places.at (withoutTrailingSeparators (typedFolder (output)));
    return { place.folder, nativePath (typedName (output)), output.text.toStdString(), replace };
}

} // namespace corvalisk::render
