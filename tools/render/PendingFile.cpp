#include "tools/render/PendingFile.h"

#include "tools/render/Failure.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#if JUCE_WINDOWS
#include <io.h>
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

namespace corvalisk::render
{
namespace
{
#if JUCE_WINDOWS
using NativeChar = wchar_t;
constexpr int stoppingSignals[] = { SIGINT, SIGTERM };

const NativeChar* nativeText (const juce::String& s)
{
    return s.toWideCharPointer();
}
#else
using NativeChar = char;
constexpr int stoppingSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE };

const NativeChar* nativeText (const juce::String& s)
{
    return s.toRawUTF8();
}
#endif

/** The hidden files a signal handler removes, reachable without allocating or locking.

    A slot goes free -> claimed (its path is being written) -> creating (the file is being
    created) -> created, and back to free once the file is gone or renamed. The handler first
    raises `stopping`, then waits out every slot in `creating` and removes those `created`.
    Whoever claims or creates checks `stopping` after announcing it, so a file can only come
    into being where the handler will wait for it and remove it. */
enum SlotState : int
{
    freeSlot,
    claimed,
    creating,
    created,
};

struct Slot
{
    std::atomic<int> state { freeSlot };
    NativeChar path[4096] {};
};

Slot slots[256];
std::atomic<bool> stopping { false };

static_assert (std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
               "the signal handler relies on lock-free atomics");

void removeNativePath (const NativeChar* path) noexcept
{
#if JUCE_WINDOWS
    _wremove (path);
#else
    unlink (path);
#endif
}

extern "C" void removePendingFilesAndStop (int signalNumber)
{
    stopping = true;
    for (auto& slot : slots)
    {
        auto state = slot.state.load();
        while (state == creating)
            state = slot.state.load();
        if (state == created)
            removeNativePath (slot.path);
    }
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}

/** A slot holding the path, or -1 where the process is stopping or every slot is taken. */
int claimSlot (const juce::String& path) noexcept
{
    const auto* native = nativeText (path);
    const auto length = std::char_traits<NativeChar>::length (native);
    if (length >= std::size (Slot {}.path))
        return -1;

    for (int i = 0; i < (int) std::size (slots); ++i)
    {
        auto expected = (int) freeSlot;
        if (! slots[i].state.compare_exchange_strong (expected, claimed))
            continue;
        if (stopping)
        {
            slots[i].state = freeSlot;
            return -1;
        }
        std::copy (native, native + length + 1, slots[i].path);
        return i;
    }
    return -1;
}

void releaseSlot (int slot) noexcept
{
    if (slot >= 0)
        slots[slot].state = freeSlot;
}

juce::String systemError()
{
    return std::strerror (errno);
}

/** A name no other file beside the target has: hidden, marked as unfinished, with 64 random bits. */
juce::File temporaryBeside (const juce::File& target)
{
    // Room for the marks within the longest name a file system takes.
    auto name = target.getFileName();
    while (name.getNumBytesAsUTF8() > 200)
        name = name.dropLastCharacters (1);
    std::random_device entropy; // one for each call: safe in any thread
    const auto bits = (uint64_t) entropy() << 32 | entropy();
    return target.getSiblingFile ("." + name + "." + juce::String::toHexString ((juce::int64) bits) + ".partial");
}

int createExclusively (const juce::File& file)
{
#if JUCE_WINDOWS
    return _wopen (file.getFullPathName().toWideCharPointer(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                   _S_IREAD | _S_IWRITE);
#else
    return open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
}

/** The permissions of the file being replaced, for its successor. */
void copyPermissions (const juce::File& from, int descriptor)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (from, descriptor);
#else
    struct stat info
    {
    };
    if (stat (from.getFullPathName().toRawUTF8(), &info) == 0)
        (void) fchmod (descriptor, info.st_mode & 07777);
#endif
}

bool flushToDisk (int descriptor)
{
#if JUCE_WINDOWS
    return _commit (descriptor) == 0;
#else
    return fsync (descriptor) == 0;
#endif
}

/** Replaces the target in one step: it is never removed first. */
bool renameOver (const juce::File& from, const juce::File& to)
{
#if JUCE_WINDOWS
    return MoveFileExW (from.getFullPathName().toWideCharPointer(), to.getFullPathName().toWideCharPointer(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
#endif
}

/** So that the rename itself survives a power cut. */
void flushFolder (const juce::File& folder)
{
#if ! JUCE_WINDOWS
    const auto descriptor = open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0)
    {
        (void) fsync (descriptor);
        close (descriptor);
    }
#else
    juce::ignoreUnused (folder);
#endif
}
} // namespace

PendingFile::PendingFile (const UserPath& target)
    : destination (target)
{
    auto createError = 0;
    for (int attempt = 0; attempt < 8 && descriptor < 0 && ! stopping; ++attempt)
    {
        const SignalsHeld held; // the handler never waits on the thread it interrupted
        temporary = temporaryBeside (target.file);
        slot = claimSlot (temporary.getFullPathName()); // -1 where every slot is taken: still removed below
        if (slot >= 0)
            slots[slot].state = creating;
        if (stopping)
            break;
        descriptor = createExclusively (temporary);
        createError = errno;
        if (slot >= 0)
            slots[slot].state = descriptor >= 0 ? created : freeSlot;
        if (descriptor < 0 && createError != EEXIST)
            break;
    }
    if (descriptor < 0)
    {
        releaseSlot (std::exchange (slot, -1));
        throw Failure { "cannot write " + target.text + ": " +
                        (stopping ? juce::String ("stopped") : juce::String (std::strerror (createError))) };
    }
    unfinished = true;
    copyPermissions (target.file, descriptor);
}

PendingFile::~PendingFile()
{
    if (descriptor >= 0)
        ::close (descriptor);
    if (unfinished)
        removeNativePath (nativeText (temporary.getFullPathName()));
    releaseSlot (slot);
}

void PendingFile::write (const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto chunk = (unsigned int) std::min (size, (size_t) 1 << 30);
#if JUCE_WINDOWS
        const auto written = (int64_t) _write (descriptor, bytes, chunk);
#else
        const auto written = (int64_t)::write (descriptor, bytes, chunk);
#endif
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw Failure { "cannot write " + destination.text + ": " + systemError() };
        bytes += written;
        size -= (size_t) written;
    }
}

size_t PendingFile::read (void* data, size_t size)
{
#if JUCE_WINDOWS
    const auto n = (int64_t) _read (descriptor, data, (unsigned int) std::min (size, (size_t) 1 << 30));
#else
    const auto n = (int64_t)::read (descriptor, data, std::min (size, (size_t) 1 << 30));
#endif
    return n > 0 ? (size_t) n : 0;
}

int64_t PendingFile::seek (int64_t offset, int whence)
{
#if JUCE_WINDOWS
    return _lseeki64 (descriptor, offset, whence);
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

void PendingFile::commit()
{
    auto fail = [this] { return Failure { "cannot write " + destination.text + ": " + systemError() }; };
    if (! flushToDisk (descriptor))
        throw fail();
    const auto closed = ::close (std::exchange (descriptor, -1)) == 0;
    if (! closed || ! renameOver (temporary, destination.file))
        throw fail();
    unfinished = false;
    releaseSlot (std::exchange (slot, -1));
    flushFolder (destination.file.getParentDirectory());
}

void removePendingFilesOnSignals()
{
#if JUCE_WINDOWS
    for (const auto signalNumber : stoppingSignals)
        std::signal (signalNumber, removePendingFilesAndStop);
#else
    struct sigaction action
    {
    };
    action.sa_handler = removePendingFilesAndStop;
    sigemptyset (&action.sa_mask);
    for (const auto signalNumber : stoppingSignals) // one handler at a time
        sigaddset (&action.sa_mask, signalNumber);
    for (const auto signalNumber : stoppingSignals)
        sigaction (signalNumber, &action, nullptr);
#endif
}

SignalsHeld::SignalsHeld()
{
#ifndef _WIN32
    sigset_t held;
    sigemptyset (&held);
    for (const auto signalNumber : stoppingSignals)
        sigaddset (&held, signalNumber);
    pthread_sigmask (SIG_BLOCK, &held, &previous);
#endif
}

SignalsHeld::~SignalsHeld()
{
#ifndef _WIN32
    pthread_sigmask (SIG_SETMASK, &previous, nullptr);
#endif
}

void writeFileAtomically (const UserPath& file, const void* data, size_t size)
{
    PendingFile pending (file);
    pending.write (data, size);
    pending.commit();
}

} // namespace corvalisk::render
