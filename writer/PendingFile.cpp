#include "writer/PendingFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corvalisk::render
{
namespace
{
/** The unfinished files a signal handler removes, reachable without allocating or locking.

    A slot goes free -> claimed (its name is being written) -> busy (the file is being created)
    -> pending (the file is there), then busy again while its owner puts it in place or removes
    it, and free once it is gone. Each step of its owner runs with every signal held, so that the
    handler never interrupts one: it raises `stopping`, waits out every busy slot and removes the
    pending ones. Whoever makes a slot busy checks `stopping` afterwards and backs off where it
    is raised, so that no file comes into being, or into place, behind the handler's back. Only
    the owner frees its slot, once. */
enum SlotState : int
{
    freeSlot,
    claimed,
    busy,
    pending,
};

struct Slot
{
    std::atomic<int> state { freeSlot };
#if defined(_WIN32)
    wchar_t path[4096] {};
#else
    int folder = -1;
    char name[256] {};
#endif
};

Slot slots[256];
std::atomic<bool> stopping { false };

static_assert (std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
               "the signal handler relies on lock-free atomics");

/** While one lives, no signal interrupts the calling thread: they wait until it is gone. */
class AllSignalsHeld
{
public:
#if defined(_WIN32)
    // Windows runs its signal handlers in a thread of their own: nothing to hold.
    AllSignalsHeld() {}
    ~AllSignalsHeld() {}
#else
    AllSignalsHeld()
    {
        sigset_t all;
        sigfillset (&all);
        pthread_sigmask (SIG_BLOCK, &all, &previous);
    }

    ~AllSignalsHeld()
    {
        pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    }

private:
    sigset_t previous;
#endif
};

/** A busy slot naming the file, or -1 where the process is stopping or every slot is taken. */
int claimSlot (const OutputFolder& folder, const std::filesystem::path& name) noexcept
{
#if defined(_WIN32)
    const auto path = (folder.heldPath() / name).native();
    if (path.size() >= std::size (Slot {}.path))
        return -1;
#else
    const auto& path = name.native();
    if (path.size() >= std::size (Slot {}.name))
        return -1;
#endif
    for (int i = 0; i < (int) std::size (slots); ++i)
    {
        auto expected = (int) freeSlot;
        if (! slots[i].state.compare_exchange_strong (expected, claimed))
            continue;
#if defined(_WIN32)
        std::copy (path.c_str(), path.c_str() + path.size() + 1, slots[i].path);
#else
        slots[i].folder = folder.descriptor();
        std::copy (path.c_str(), path.c_str() + path.size() + 1, slots[i].name);
#endif
        slots[i].state = busy;
        if (! stopping)
            return i;
        slots[i].state = freeSlot;
        return -1;
    }
    return -1;
}

/** Makes the owner's pending slot busy; false (and still pending) where the process is stopping. */
bool takeBack (int slot) noexcept
{
    if (slot < 0)
        return true;
    slots[slot].state = busy;
    if (! stopping)
        return true;
    slots[slot].state = pending;
    return false;
}

void setState (int slot, SlotState state) noexcept
{
    if (slot >= 0)
        slots[slot].state = state;
}

#if ! defined(_WIN32)
int lastError()
{
    return errno;
}

/** The file, created under the name already locked where the system allows it (an unnamed file,
    locked, then linked), so that no other run finds it unlocked; -1 and the error otherwise. */
int createLocked (int folder, const char* name, int& error)
{
#ifdef O_TMPFILE
    const auto unnamed = openat (folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (unnamed >= 0)
    {
        flock (unnamed, LOCK_EX | LOCK_NB);
        const auto self = "/proc/self/fd/" + std::to_string (unnamed);
        if (linkat (AT_FDCWD, self.c_str(), folder, name, AT_SYMLINK_FOLLOW) == 0)
            return unnamed;
        error = errno;
        close (unnamed);
        if (error != ENOENT) // ENOENT: no /proc to link it through
            return -1;
    }
    else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    {
        error = errno;
        return -1;
    }
#endif
    const auto named = openat (folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (named < 0)
    {
        error = errno;
        return -1;
    }
    flock (named, LOCK_EX | LOCK_NB);
    return named;
}

/** The group, owner and permissions of the file being replaced, for its successor. */
bool inheritFrom (int folder, const std::filesystem::path& target, int descriptor)
{
    struct stat old
    {
    }, mine {};
    if (fstatat (folder, target.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISREG (old.st_mode))
        return true;
    fstat (descriptor, &mine);
    if (mine.st_gid != old.st_gid && fchown (descriptor, (uid_t) -1, old.st_gid) != 0)
        return false;
    if (mine.st_uid != old.st_uid && fchown (descriptor, old.st_uid, (gid_t) -1) != 0)
        return false;
    return fchmod (descriptor, old.st_mode & 07777) == 0;
}

enum class Placed
{
    nothing,
    created,   // the target did not exist: undone by removing it
    exchanged, // the old target is under the unfinished name: undone by exchanging again
    replaced,  // renamed over the target where exchanges are not supported: cannot be undone
};

/** The rename with the flags, or a plain one (placed as `plain`) where the file system takes none. */
Placed renameWith (int folder, const char* from, const char* to, unsigned int flags, Placed placed, Placed plain,
                   int& error)
{
    if (renameat2 (folder, from, folder, to, flags) == 0)
        return placed;
    error = errno;
    if (error != EINVAL && error != ENOSYS)
        return Placed::nothing;
    if (renameat (folder, from, folder, to) == 0)
        return plain;
    error = errno;
    return Placed::nothing;
}

/** Renames the unfinished file over the target in a way that can be undone where the file
    system allows it. */
Placed placeInFolder (int folder, const char* from, const char* to, bool replace, int& error)
{
    struct stat existing
    {
    };
    if (fstatat (folder, to, &existing, AT_SYMLINK_NOFOLLOW) != 0)
        return renameWith (folder, from, to, RENAME_NOREPLACE, Placed::created, Placed::created, error);
    if (! replace || ! S_ISREG (existing.st_mode))
    {
        error = S_ISDIR (existing.st_mode) ? EISDIR : EEXIST;
        return Placed::nothing;
    }
    return renameWith (folder, from, to, RENAME_EXCHANGE, Placed::exchanged, Placed::replaced, error);
}

/** False where the system refuses to put things back as they were. */
bool undo (Placed placed, int folder, const char* from, const char* to)
{
    if (placed == Placed::exchanged)
        return renameat2 (folder, from, folder, to, RENAME_EXCHANGE) == 0;
    if (placed == Placed::created)
        return renameat (folder, to, folder, from) == 0;
    return true;
}
#else
int lastError()
{
    return (int) GetLastError();
}

/** Why a rename could not replace the target, where something keeps it; 0 where it could. */
int replacementRefusal (const std::filesystem::path& target)
{
    const auto probe = CreateFileW (target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (probe != INVALID_HANDLE_VALUE)
    {
        CloseHandle (probe);
        return 0;
    }
    const auto error = (int) GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : error;
}
#endif

FileError cannotWrite (const std::string& shownAs, const std::string& why)
{
    return FileError ("cannot write " + shownAs + ": " + why);
}
} // namespace

PendingFile::PendingFile (Destination target)
    : destination (std::move (target))
{
    const auto& folder = *destination.folder;
    if (! folder.isStillThere())
        throw cannotWrite (shownAs(), folder.shownAs() + " was moved or replaced after it was checked");

    const AllSignalsHeld held; // the handler never waits on the thread it interrupted
    auto error = 0;
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        unfinishedName = unfinishedNameFor (destination.name);
        slot = claimSlot (folder, unfinishedName);
        if (slot < 0)
            throw cannotWrite (shownAs(), stopping ? "stopped" : "too many files are being written at once");
#if defined(_WIN32)
        const auto path = folder.heldPath() / unfinishedName;
        handle = CreateFileW (path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
        {
            OVERLAPPED whole {};
            LockFileEx (handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole);
            setState (slot, pending);
            return;
        }
        error = (int) GetLastError();
        setState (std::exchange (slot, -1), freeSlot);
        if (error != ERROR_FILE_EXISTS)
            break;
#else
        descriptor = createLocked (folder.descriptor(), unfinishedName.c_str(), error);
        if (descriptor >= 0)
        {
            setState (slot, pending);
            if (inheritFrom (folder.descriptor(), destination.name, descriptor))
                return;
            error = errno;
            discard();
            throw cannotWrite (shownAs(), "cannot keep the owner and group of the file it replaces (" +
                                              systemMessage (error) + ")");
        }
        setState (std::exchange (slot, -1), freeSlot);
        if (error != EEXIST)
            break;
#endif
    }
    throw cannotWrite (shownAs(), systemMessage (error));
}

PendingFile::~PendingFile()
{
    discard();
}

void PendingFile::discard() noexcept
{
    const AllSignalsHeld held;
    setState (slot, busy);
#if defined(_WIN32)
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
    {
        CloseHandle (std::exchange (handle, nullptr));
        DeleteFileW ((destination.folder->heldPath() / unfinishedName).c_str());
    }
#else
    if (descriptor >= 0)
    {
        unlinkat (destination.folder->descriptor(), unfinishedName.c_str(), 0);
        close (std::exchange (descriptor, -1));
    }
#endif
    setState (std::exchange (slot, -1), freeSlot);
}

std::filesystem::path PendingFile::unfinishedPath() const
{
#if defined(_WIN32)
    return destination.folder->heldPath() / unfinishedName;
#else
    // Through the folder held, wherever its path leads now.
    return std::filesystem::path ("/proc/self/fd") / std::to_string (destination.folder->descriptor()) / unfinishedName;
#endif
}

void PendingFile::write (const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto chunk = std::min (size, (size_t) 1 << 30);
#if defined(_WIN32)
        DWORD written = 0;
        if (! WriteFile (handle, bytes, (DWORD) chunk, &written, nullptr) || written == 0)
            throw cannotWrite (shownAs(), systemMessage (lastError()));
#else
        const auto written = ::write (descriptor, bytes, chunk);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw cannotWrite (shownAs(), systemMessage (written < 0 ? errno : ENOSPC));
#endif
        bytes += written;
        size -= (size_t) written;
    }
}

size_t PendingFile::read (void* data, size_t size)
{
    const auto chunk = std::min (size, (size_t) 1 << 30);
#if defined(_WIN32)
    DWORD got = 0;
    return ReadFile (handle, data, (DWORD) chunk, &got, nullptr) ? (size_t) got : 0;
#else
    const auto got = ::read (descriptor, data, chunk);
    return got > 0 ? (size_t) got : 0;
#endif
}

int64_t PendingFile::seek (int64_t offset, int whence)
{
#if defined(_WIN32)
    LARGE_INTEGER distance {}, position {};
    distance.QuadPart = offset;
    const DWORD method = whence == SEEK_END ? FILE_END : whence == SEEK_CUR ? FILE_CURRENT : FILE_BEGIN;
    return SetFilePointerEx (handle, distance, &position, method) ? (int64_t) position.QuadPart : -1;
#else
    return (int64_t) lseek (descriptor, (off_t) offset, whence);
#endif
}

int64_t PendingFile::size()
{
    const auto here = seek (0, SEEK_CUR);
    const auto end = seek (0, SEEK_END);
    seek (here, SEEK_SET);
    return end;
}

void PendingFile::commitTogether (const std::vector<PendingFile*>& files)
{
    // Whatever can be checked or take long comes first: the data on the disk, the folders where they were.
    for (auto* file : files)
    {
        const auto& folder = *file->destination.folder;
#if defined(_WIN32)
        const auto flushed = FlushFileBuffers (file->handle) != 0;
#else
        const auto flushed = fsync (file->descriptor) == 0;
#endif
        if (! flushed)
            throw cannotWrite (file->shownAs(), systemMessage (lastError()));
        if (! folder.isStillThere())
            throw cannotWrite (file->shownAs(), folder.shownAs() +
                                                    " was moved or replaced while the render ran; nothing was "
                                                    "written into it");
        // The target it replaces as it is now, not as it was when the render began.
        if (const auto target = folder.entry (file->destination.name);
            file->destination.replace && target.kind == EntryKind::plainFile)
        {
            if (target.readOnly || target.otherOwner || target.foreignGroup)
                throw cannotWrite (file->shownAs(),
                                   "it became read-only or another's while the render ran, and is not replaced");
#if ! defined(_WIN32)
            if (! inheritFrom (folder.descriptor(), file->destination.name, file->descriptor))
                throw cannotWrite (file->shownAs(), "cannot keep the owner and group of the file it replaces (" +
                                                        systemMessage (errno) + ")");
#endif
        }
#if defined(_WIN32)
        // A target another program holds open without delete sharing cannot be replaced: found
        // now, before any of the files has moved, as Windows cannot undo a rename over a file.
        if (const auto refusal = replacementRefusal (folder.heldPath() / file->destination.name); refusal != 0)
            throw cannotWrite (file->shownAs(), systemMessage (refusal));
#endif
    }

    const AllSignalsHeld held;
    for (size_t i = 0; i < files.size(); ++i)
        if (! takeBack (files[i]->slot))
        {
            while (i-- > 0)
                setState (files[i]->slot, pending);
            throw cannotWrite (files.front()->shownAs(), "stopped");
        }

#if defined(_WIN32)
    for (auto* file : files)
    {
        const auto& folder = file->destination.folder->heldPath();
        if (! MoveFileExW ((folder / file->unfinishedName).c_str(), (folder / file->destination.name).c_str(),
                           (file->destination.replace ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH))
        {
            const auto error = (int) GetLastError();
            for (auto* other : files)
                setState (other->slot, pending);
            throw cannotWrite (file->shownAs(), error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS
                                                    ? "a file of that name appeared while the render ran"
                                                    : systemMessage (error));
        }
        CloseHandle (std::exchange (file->handle, nullptr));
    }
#else
    std::vector<Placed> placed (files.size(), Placed::nothing);
    for (size_t i = 0; i < files.size(); ++i)
    {
        auto* file = files[i];
        const auto folder = file->destination.folder->descriptor();
        auto error = 0;
        placed[i] = placeInFolder (folder, file->unfinishedName.c_str(), file->destination.name.c_str(),
                                   file->destination.replace, error);
        if (placed[i] != Placed::nothing)
            continue;
        std::string leftNew;
        while (i-- > 0)
            if (! undo (placed[i], files[i]->destination.folder->descriptor(), files[i]->unfinishedName.c_str(),
                        files[i]->destination.name.c_str()))
            {
                // Left as it is: the file it replaced, if any, stays under the unfinished name.
                close (std::exchange (files[i]->descriptor, -1));
                setState (std::exchange (files[i]->slot, -1), freeSlot);
                leftNew += "; " + files[i]->shownAs() + " could not be put back and is new" +
                           (placed[i] == Placed::exchanged
                                ? ", the file it replaced kept as " + files[i]->unfinishedName.string()
                                : "");
            }
        for (auto* other : files)
            setState (other->slot, pending);
        throw cannotWrite (file->shownAs(), (error == EEXIST && ! file->destination.replace
                                                 ? std::string ("a file of that name appeared while the render ran")
                                                 : systemMessage (error)) +
                                                leftNew);
    }
    for (size_t i = 0; i < files.size(); ++i)
    {
        const auto folder = files[i]->destination.folder->descriptor();
        if (placed[i] == Placed::exchanged) // the old file, now under the unfinished name
            unlinkat (folder, files[i]->unfinishedName.c_str(), 0);
        close (std::exchange (files[i]->descriptor, -1));
    }
#endif
    for (auto* file : files)
        setState (std::exchange (file->slot, -1), freeSlot);

#if ! defined(_WIN32)
    for (auto* file : files) // so that the renames themselves survive a power cut
        fsync (file->destination.folder->descriptor());
#endif
}

void replaceWholeFile (const std::filesystem::path& path, std::string_view bytes)
{
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path (".");
    PendingFile file (
        { std::make_shared<const OutputFolder> (folder, folder.u8string()), path.filename(), path.u8string(), true });
    file.write (bytes.data(), bytes.size());
    file.commit();
}

void removePendingFiles() noexcept
{
    stopping = true;
    for (auto& slot : slots)
    {
        auto state = slot.state.load();
        while (state == busy)
            state = slot.state.load();
        if (state != pending)
            continue;
#if defined(_WIN32)
        DeleteFileW (slot.path);
#else
        unlinkat (slot.folder, slot.name, 0);
#endif
    }
}

} // namespace corvalisk::render
