#include "tools/render/PathChecks.h"

#include "tools/render/Failure.h"
#include "tools/render/FileKind.h"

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
std::optional<FileIdentity> existingIdentity (const juce::File& file)
{
    const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr); // folders too
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info {};
    const auto known = GetFileInformationByHandle (handle, &info);
    CloseHandle (handle);
    if (! known)
        return std::nullopt;
    return FileIdentity { info.dwVolumeSerialNumber, (uint64_t) info.nFileIndexHigh << 32 | info.nFileIndexLow, {} };
}

juce::String comparableName (const juce::String& name)
{
    return name.toLowerCase(); // names on Windows differ in more than case
}
#else
std::optional<FileIdentity> existingIdentity (const juce::File& file)
{
    struct stat info
    {
    };
    if (stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;
    return FileIdentity { (uint64_t) info.st_dev, (uint64_t) info.st_ino, {} };
}

juce::String comparableName (const juce::String& name)
{
    return name;
}
#endif

bool mayWriteInto (const juce::File& folder)
{
#if JUCE_WINDOWS
    return folder.hasWriteAccess();
#else
    return access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) == 0;
#endif
}

Failure cannotWrite (const NamedPath& output, const juce::String& why)
{
    return { "cannot write " + output.path.text + ": " + why };
}
} // namespace

std::optional<FileIdentity> identityOf (const juce::File& file)
{
    if (auto identity = existingIdentity (file))
        return identity;
    auto folder = existingIdentity (file.getParentDirectory());
    if (folder.has_value())
        folder->name = comparableName (file.getFileName());
    return folder;
}

void refuseClashes (const std::vector<NamedPath>& reads, const std::vector<NamedPath>& writes)
{
    // Every file seen so far, by identity, with the path that named it.
    std::map<FileIdentity, const NamedPath*> seen;
    for (const auto& read : reads)
        if (const auto identity = identityOf (read.path.file))
            seen.emplace (*identity, &read);

    for (const auto& write : writes)
        if (const auto identity = identityOf (write.path.file))
            if (const auto [earlier, fresh] = seen.emplace (*identity, &write); ! fresh)
                throw Failure { write.option + " " + write.path.text + " and " + earlier->second->option + " " +
                                    earlier->second->path.text + " are the same file; nothing was written",
                                exitUsage };
}

void checkOutputPath (const NamedPath& output)
{
    const auto& text = output.path.text;
    const auto name = output.path.file.getFileName();
    if (text.endsWithChar ('/') || text.endsWithChar ('\\') || name.isEmpty() || name == "." || name == "..")
        throw cannotWrite (output, "that names a folder; give a file name");
    if ((int) name.getNumBytesAsUTF8() > longestName)
        throw cannotWrite (output, "the name is longer than file systems allow");

    const auto folder = output.path.file.getParentDirectory();
    const auto folderKind = kindOf (folder);
    if (folderKind == FileKind::missing)
        throw cannotWrite (output, "no such folder");
    if (folderKind != FileKind::folder)
        throw cannotWrite (output, folder.getFileName() + " is not a folder");
    if (! mayWriteInto (folder))
        throw cannotWrite (output, "its folder is not writable");

    const auto kind = kindOf (output.path.file);
    if (kind == FileKind::folder)
        throw cannotWrite (output, "it is a folder");
    if (kind != FileKind::missing && kind != FileKind::plainFile)
        throw cannotWrite (output, "it is not a plain file (a FIFO, device or socket) and is not replaced");
}

} // namespace corvalisk::render
