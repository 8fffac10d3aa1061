/*
 * Opens a folder once and keeps it open, so that the questions asked about it and the changes made
 * in it concern that very folder even if its path comes to lead elsewhere. Opening records the
 * folder's device and node, and a later check opens or looks up the path afresh and compares both.
 * Names within it are resolved against the held descriptor, or on Windows against the full path
 * taken from the held handle. Unfinished files are named and recognised through one shared prefix,
 * and the cleanup depends on that match, on the file's identity and on the lock a live writer
 * holds.
 */
#include "writer/OutputFolder.h"

#include <algorithm>
#include <cerrno>
#include <random>
#include <system_error>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corvalisk::render
{
namespace fs = std::filesystem;

namespace
{
using NativeString = fs::path::string_type;

// Stands between the target's name and the random digits. Leftovers are found only by this exact
// text, so files written under a different mark would stay where they are.
constexpr std::string_view unfinishedMark = ".corvalisk-unfinished-";
constexpr size_t randomDigits = 16;

// Copies unit by unit, which widens to UTF-16 on Windows, so it is right for ASCII alone.
NativeString native (std::string_view ascii)
{
    return NativeString (ascii.begin(), ascii.end());
}

/** Whether the unit at a cut would split a character: a UTF-8 continuation byte, or the second
    half of a UTF-16 surrogate pair. */
template <typename Unit> bool continuesCharacter (Unit unit)
{
    // UTF-8 continuation bytes have the top bits 10. In "é" (C3 A9), A9 & C0 gives 80 and
    // continues a character, while C3 & C0 gives C0 and starts one.
    if constexpr (sizeof (Unit) == 1)
        return ((unsigned char) unit & 0xc0) == 0x80;
    else
        return unit >= 0xdc00 && unit <= 0xdfff;
}

// Capitals are refused, as unfinishedNameFor writes lower case only.
bool isLowerHexDigit (NativeString::value_type unit)
{
    return (unit >= '0' && unit <= '9') || (unit >= 'a' && unit <= 'f');
}

#if defined(_WIN32)
std::string utf8Of (const std::wstring& text)
{
    // The first call has no buffer and only measures. As the length is passed in, no terminating
    // null is counted or written.
    const auto bytes = WideCharToMultiByte (CP_UTF8, 0, text.data(), (int) text.size(), nullptr, 0, nullptr, nullptr);
    std::string result ((size_t) std::max (0, bytes), '\0');
    WideCharToMultiByte (CP_UTF8, 0, text.data(), (int) text.size(), result.data(), bytes, nullptr, nullptr);
    return result;
}

/** Opens a file or folder for its attributes alone, whatever other handles allow. */
HANDLE openForAttributes (const fs::path& path, bool followLastLink)
{
    // Without FILE_FLAG_BACKUP_SEMANTICS Windows opens no folder; FILE_FLAG_OPEN_REPARSE_POINT
    // opens a link itself instead of what it leads to.
    return CreateFileW (path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS | (followLastLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

EntryKind entryKindOfAttributes (DWORD attributes, bool followLastLink)
{
    // Must come before the folder test, since a link to a folder carries the directory attribute
    // too. Any reparse point counts as a link here, junctions included.
    if (! followLastLink && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return EntryKind::symbolicLink;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return EntryKind::folder;
    return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? EntryKind::characterDevice : EntryKind::plainFile;
}
#else
EntryKind entryKindOfMode (mode_t mode)
{
    if (S_ISREG (mode))
        return EntryKind::plainFile;
    if (S_ISDIR (mode))
        return EntryKind::folder;
    if (S_ISLNK (mode))
        return EntryKind::symbolicLink;
    if (S_ISFIFO (mode))
        return EntryKind::fifo;
    if (S_ISSOCK (mode))
        return EntryKind::socket;
    if (S_ISBLK (mode))
        return EntryKind::blockDevice;
    return S_ISCHR (mode) ? EntryKind::characterDevice : EntryKind::other;
}

bool isOneOfMyGroups (gid_t group)
{
    // A size of 0 asks only for the number of groups. A failed call gives -1, taken as an empty
    // list, so the answer is then no.
    const auto count = getgroups (0, nullptr);
    std::vector<gid_t> groups ((size_t) std::max (0, count));
    const auto listed = getgroups ((int) groups.size(), groups.data());
    return std::find (groups.begin(), groups.begin() + std::max (0, listed), group) != groups.end();
}
#endif
} // namespace

std::string systemMessage (int error)
{
#if defined(_WIN32)
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer, hence the LocalFree below. On failure the length is 0 and the message stays empty.
    const auto length =
        FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                        nullptr, (DWORD) error, 0, (LPWSTR) &text, 0, nullptr);
    std::wstring message (text != nullptr ? text : L"", length);
    LocalFree (text);
    // System messages end in a full stop and a line break; both go, so that the text fits inside
    // the callers' one-line errors.
    while (! message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string (error) : utf8Of (message);
#else
    return std::generic_category().message (error);
#endif
}

EntryKind entryKind (const fs::path& path, bool followLastLink)
{
#if defined(_WIN32)
    const auto handle = openForAttributes (path, followLastLink);
    if (handle == INVALID_HANDLE_VALUE)
    {
        // A path that cannot be opened may still give its attributes, so it counts as missing only
        // where both ways fail.
        const auto attributes = GetFileAttributesW (path.c_str());
        return attributes == INVALID_FILE_ATTRIBUTES ? EntryKind::missing
                                                     : entryKindOfAttributes (attributes, followLastLink);
    }
    const auto type = GetFileType (handle);
    BY_HANDLE_FILE_INFORMATION info {};
    const auto known = GetFileInformationByHandle (handle, &info);
    CloseHandle (handle);
    // The handle's type is asked before the attributes, because devices and pipes may have no file
    // information to give.
    if (type == FILE_TYPE_CHAR)
        return EntryKind::characterDevice;
    if (type == FILE_TYPE_PIPE)
        return EntryKind::fifo;
    return known ? entryKindOfAttributes (info.dwFileAttributes, followLastLink) : EntryKind::other;
#else
    struct stat info
    {
    };
    const auto found = followLastLink ? stat (path.c_str(), &info) : lstat (path.c_str(), &info);
    return found == 0 ? entryKindOfMode (info.st_mode) : EntryKind::missing;
#endif
}

namespace
{
/** The target's name as its unfinished files begin with it: cut to leave room for the marks
    within the longest name a file system takes (255 bytes or units). */
NativeString unfinishedBase (const fs::path& target)
{
    auto base = target.native();
    constexpr size_t longest = 200;
    if (base.size() > longest)
    {
        // base[cut] is the first unit dropped, so the cut moves back until that unit starts a
        // character. With a three-byte character at 199 to 201, base[200] continues it and
        // base[199] starts it, so 199 bytes remain.
        auto cut = longest;
        while (cut > 0 && continuesCharacter (base[cut]))
            --cut;
        base.resize (cut);
    }
    // At its longest this is 1 + 200 + 22 units, and 239 with the 16 digits, which also fits the
    // fixed name buffer of a slot in PendingFile.cpp.
    return native (".") + base + native (unfinishedMark);
}
} // namespace

fs::path unfinishedNameFor (const fs::path& name)
{
    std::random_device entropy; // one for each call: safe in any thread
    // Each draw gives 32 bits; the cast comes first so that the shift by 32 happens in 64 bits.
    const auto bits = (uint64_t) entropy() << 32 | entropy();
    std::string digits (randomDigits, '0');
    // Fills from the right, four bits a digit, and keeps leading zeros: 0x2f ends in "002f". The
    // fixed length is what isUnfinishedNameOf counts on.
    for (size_t i = 0; i < randomDigits; ++i)
        digits[randomDigits - 1 - i] = "0123456789abcdef"[(bits >> (4 * i)) & 15];
    return unfinishedBase (name) + native (digits);
}

bool isUnfinishedNameOf (const fs::path& name, const fs::path& target)
{
    const auto& text = name.native();
    const auto base = unfinishedBase (target);
    // The length is tested first, which keeps the step back from the end in range. For "take.wav"
    // the base has 31 units, so only names of 47 can match.
    return text.size() == base.size() + randomDigits && text.compare (0, base.size(), base) == 0 &&
           std::all_of (text.end() - (ptrdiff_t) randomDigits, text.end(), isLowerHexDigit);
}

namespace
{
bool isUnfinishedFileOf (const fs::path& name, const std::vector<fs::path>& targets)
{
    return std::any_of (targets.begin(), targets.end(),
                        [&] (const fs::path& target) { return isUnfinishedNameOf (name, target); });
}
} // namespace

OutputFolder::OutputFolder (fs::path folderPath, std::string shownAs)
    : path (folderPath.empty() ? fs::path (".") : std::move (folderPath))
    , shown (std::move (shownAs))
{
    // Looked up before opening, so that only a link already there is followed. Where there was
    // none, hold refuses a link put in its place meanwhile.
    followsLink = entryKind (path, false) == EntryKind::symbolicLink;
    hold (followsLink);
}

// The source is left with the value for no handle, so its destructor closes nothing and the folder
// is closed once, by the new owner.
OutputFolder::OutputFolder (OutputFolder&& other) noexcept
    : path (std::move (other.path))
    , shown (std::move (other.shown))
    , followsLink (other.followsLink)
    , device (other.device)
    , node (other.node)
#if defined(_WIN32)
    , handle (std::exchange (other.handle, INVALID_HANDLE_VALUE))
    , fullPath (std::move (other.fullPath))
#else
    , handle (std::exchange (other.handle, -1))
#endif
{
}

#if defined(_WIN32)
void OutputFolder::hold (bool followLastLink)
{
    // No delete sharing: while it is held, nobody can move, rename or remove the folder.
    handle = CreateFileW (path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | (followLastLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw FileError ("cannot open the folder " + shown + ": " + systemMessage ((int) GetLastError()));
    BY_HANDLE_FILE_INFORMATION info {};
    if (! GetFileInformationByHandle (handle, &info) ||
        entryKindOfAttributes (info.dwFileAttributes, followLastLink) != EntryKind::folder)
        throw FileError (shown + " is not a folder");
    // Volume and file index together identify the folder; isStillThere compares them with what the
    // path leads to later.
    device = info.dwVolumeSerialNumber;
    node = (uint64_t) info.nFileIndexHigh << 32 | info.nFileIndexLow;

    // Room for the longest path Windows takes. A result that does not fit is reported as the size
    // needed, hence the test against held.size(); one that fits is counted without its null.
    std::wstring held (32768, L'\0');
    const auto length =
        GetFinalPathNameByHandleW (handle, held.data(), (DWORD) held.size(), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= held.size())
        throw FileError ("cannot open the folder " + shown + ": " + systemMessage ((int) GetLastError()));
    held.resize (length);
    fullPath = held;
}

OutputFolder::~OutputFolder()
{
    // Both values mean no handle: null from the default constructor, INVALID_HANDLE_VALUE after a
    // move or a failed open.
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr)
        CloseHandle (handle);
}

OutputFolder OutputFolder::createFolder (const fs::path& name, std::string shownAs) const
{
    // Fails where the name is already taken, so a folder that was there before is never adopted as
    // a new one.
    if (! CreateDirectoryW ((fullPath / name).c_str(), nullptr))
        throw FileError ("cannot create the folder " + shownAs + ": " + systemMessage ((int) GetLastError()));
    OutputFolder created;
    // Keeps the path as the user reaches it, for isStillThere to follow later; work inside the
    // folder goes through fullPath, which hold fills in.
    created.path = path / name;
    created.shown = std::move (shownAs);
    created.handle = INVALID_HANDLE_VALUE;
    created.hold (false);
    return created;
}

FolderEntry OutputFolder::entry (const fs::path& name) const
{
    const auto attributes = GetFileAttributesW ((fullPath / name).c_str());
    // Any failure to read the attributes gives the default entry, whose kind is missing.
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return {};
    FolderEntry entry;
    entry.kind = entryKindOfAttributes (attributes, false);
    entry.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    return entry;
}

bool OutputFolder::mayWriteInto() const
{
    return true; // Windows says so when a file is created, before any work
}

bool OutputFolder::isStillThere() const
{
    // Follows or does not follow the last link just as at construction, so a link turned to
    // another folder shows up as a different index.
    const auto now = openForAttributes (path, followsLink);
    if (now == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info {};
    const auto known = GetFileInformationByHandle (now, &info);
    CloseHandle (now);
    return known && info.dwVolumeSerialNumber == device &&
           ((uint64_t) info.nFileIndexHigh << 32 | info.nFileIndexLow) == node;
}

std::vector<std::string> OutputFolder::removeAbandonedFiles (const std::vector<fs::path>& targets,
                                                             const std::vector<FileNode>& kept) const
{
    // Names are gathered before anything is deleted, so that the listing does not change while it
    // is being read.
    std::vector<std::wstring> candidates;
    WIN32_FIND_DATAW found {};
    // The pattern only shortens the listing; isUnfinishedFileOf decides.
    const auto search = FindFirstFileW ((fullPath / L".*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE)
    {
        do
            if (isUnfinishedFileOf (found.cFileName, targets))
                candidates.push_back (found.cFileName);
        while (FindNextFileW (search, &found));
        FindClose (search);
    }

    std::vector<std::string> removed;
    for (const auto& name : candidates)
    {
        const auto file = CreateFileW ((fullPath / name).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            continue;
        BY_HANDLE_FILE_INFORMATION info {};
        const auto known = GetFileInformationByHandle (file, &info) != 0;
        const FileNode identity { info.dwVolumeSerialNumber,
                                  (uint64_t) info.nFileIndexHigh << 32 | info.nFileIndexLow };
        OVERLAPPED whole {};
        // A live writer's lock makes this one fail at once instead of waiting, and the file stays.
        // Kept files are ruled out first, so they are never locked here.
        const auto abandoned =
            known && std::find (kept.begin(), kept.end(), identity) == kept.end() &&
            LockFileEx (file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole) != 0;
        CloseHandle (file);
        if (abandoned && DeleteFileW ((fullPath / name).c_str()))
            removed.push_back (utf8Of (name));
    }
    return removed;
}
#else
void OutputFolder::hold (bool followLastLink)
{
    // O_DIRECTORY refuses anything but a folder, and O_CLOEXEC keeps the descriptor out of
    // programs this process starts.
    handle = open (path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLastLink ? 0 : O_NOFOLLOW));
    if (handle < 0)
        throw FileError ("cannot open the folder " + shown + ": " + systemMessage (errno));
    struct stat info
    {
    };
    fstat (handle, &info);
    device = (uint64_t) info.st_dev;
    node = (uint64_t) info.st_ino;
}

OutputFolder::~OutputFolder()
{
    if (handle >= 0)
        close (handle);
}

OutputFolder OutputFolder::createFolder (const fs::path& name, std::string shownAs) const
{
    if (mkdirat (handle, name.c_str(), 0777) != 0)
        throw FileError ("cannot create the folder " + shownAs + ": " + systemMessage (errno));
    OutputFolder created;
    created.path = path / name;
    created.shown = std::move (shownAs);
    // Opened relative to this folder instead of through hold, which would go by the path and could
    // end up elsewhere. O_NOFOLLOW refuses a link that took the new folder's name.
    created.handle = openat (handle, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (created.handle < 0)
        throw FileError ("cannot open the folder " + created.shown + ": " + systemMessage (errno));
    struct stat info
    {
    };
    fstat (created.handle, &info);
    created.device = (uint64_t) info.st_dev;
    created.node = (uint64_t) info.st_ino;
    return created;
}

FolderEntry OutputFolder::entry (const fs::path& name) const
{
    struct stat info
    {
    };
    if (fstatat (handle, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    FolderEntry entry;
    entry.kind = entryKindOfMode (info.st_mode);
    if (entry.kind == EntryKind::plainFile)
    {
        // The mode is tested apart from the access check because root passes the latter
        // regardless: a file of mode 0444 is read-only here even for root.
        entry.readOnly = (info.st_mode & S_IWUSR) == 0 || faccessat (handle, name.c_str(), W_OK, AT_EACCESS) != 0;
        entry.otherOwner = info.st_uid != geteuid();
        // The effective group is asked separately, as getgroups may leave it out. Root may give a
        // file any group, so none is foreign to it.
        entry.foreignGroup = info.st_gid != getegid() && geteuid() != 0 && ! isOneOfMyGroups (info.st_gid);
    }
    return entry;
}

bool OutputFolder::mayWriteInto() const
{
    // Creating or removing a name takes search permission as well as write permission. AT_EACCESS
    // asks for the effective user, the one file operations go by.
    return faccessat (handle, ".", W_OK | X_OK, AT_EACCESS) == 0;
}

bool OutputFolder::isStillThere() const
{
    struct stat now
    {
    };
    const auto found = (followsLink ? stat (path.c_str(), &now) : lstat (path.c_str(), &now)) == 0;
    return found && S_ISDIR (now.st_mode) && (uint64_t) now.st_dev == device && (uint64_t) now.st_ino == node;
}

std::vector<std::string> OutputFolder::removeAbandonedFiles (const std::vector<fs::path>& targets,
                                                             const std::vector<FileNode>& kept) const
{
    std::vector<std::string> candidates, removed;
    // Opens the folder anew because closedir closes the descriptor it was given, and the held one
    // must stay open. If either call fails there are no candidates.
    if (auto* listing = fdopendir (openat (handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)))
    {
        while (const auto* entry = readdir (listing))
            if (isUnfinishedFileOf (entry->d_name, targets))
                candidates.emplace_back (entry->d_name);
        closedir (listing);
    }

    for (const auto& name : candidates)
    {
        // O_NONBLOCK keeps a fifo under such a name from stalling the open until a writer comes;
        // O_NOFOLLOW makes a link fail and be skipped.
        const auto file = openat (handle, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (file < 0)
            continue;
        struct stat info
        {
        };
        // Unlocked: the process that wrote it is gone. Removed while this lock keeps others off;
        // never a file the run reads, nor one this user did not write.
        const auto isKept = [&]
        {
            // Reads what fstat filled in, so it may be called only after fstat has succeeded, as
            // the order of the condition below ensures.
            const FileNode identity { (uint64_t) info.st_dev, (uint64_t) info.st_ino };
            return std::find (kept.begin(), kept.end(), identity) != kept.end();
        };
        if (fstat (file, &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == geteuid() && ! isKept() &&
            flock (file, LOCK_EX | LOCK_NB) == 0 && unlinkat (handle, name.c_str(), 0) == 0)
            removed.push_back (name);
        // Closing releases the lock, so it has to come after unlinkat.
        close (file);
    }
    return removed;
}
#endif

} // namespace corvalisk::render
