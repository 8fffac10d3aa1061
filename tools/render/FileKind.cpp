#include "tools/render/FileKind.h"

#include "tools/render/Failure.h"

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace corvalisk::render
{

FileKind kindOf (const juce::File& file)
{
#if JUCE_WINDOWS
    const auto attributes = GetFileAttributesW (file.getFullPathName().toWideCharPointer());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FileKind::missing;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FileKind::folder;
    return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? FileKind::characterDevice : FileKind::plainFile;
#else
    // Not juce::File::isDirectory, which takes the folder bit alone and so calls a block device
    // or a socket a folder.
    struct stat info
    {
    };
    if (stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return FileKind::missing;
    switch (info.st_mode & S_IFMT)
    {
    case S_IFREG:
        return FileKind::plainFile;
    case S_IFDIR:
        return FileKind::folder;
    case S_IFIFO:
        return FileKind::fifo;
    case S_IFSOCK:
        return FileKind::socket;
    case S_IFBLK:
        return FileKind::blockDevice;
    default:
        return FileKind::characterDevice;
    }
#endif
}

juce::String describeKind (FileKind kind)
{
    // In the enumeration's order.
    static constexpr const char* words[] = { "missing",  "a file",         "a folder",          "a FIFO",
                                             "a socket", "a block device", "a character device" };
    static_assert (std::size (words) == (size_t) FileKind::characterDevice + 1);
    return words[(size_t) kind];
}

void requirePlainFile (const juce::File& file, const juce::String& named, const juce::String& expected)
{
    const auto kind = kindOf (file);
    if (kind == FileKind::missing)
        throw Failure { named + " does not exist" };
    if (kind != FileKind::plainFile)
        throw Failure { named + " is " + describeKind (kind) + ", not " + expected };
}

} // namespace corvalisk::render
