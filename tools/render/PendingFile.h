#pragma once

#include "tools/render/UserPath.h"

#include <csignal>
#include <cstdint>

namespace corvalisk::render
{

/** A file written under a hidden name beside its target, flushed to the disk and renamed over
    the target only once complete: at every instant the target is the old file whole or the new
    one, and an existing target's permissions carry over. Until then the hidden file goes with
    the object, and with the process when a signal stops it once removePendingFilesOnSignals has
    run. */
class PendingFile
{
public:
    /** Creates the hidden file; throws a Failure naming the target where it cannot. */
    explicit PendingFile (const UserPath& target);
    ~PendingFile();

    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

    const UserPath& target() const { return destination; }

    /** At the current position; each throws a Failure naming the target where the system refuses. */
    void write (const void* data, size_t size);
    size_t read (void* data, size_t size);
    int64_t seek (int64_t offset, int whence); // as lseek: SEEK_SET, SEEK_CUR or SEEK_END
    int64_t size();

    /** Flushes the file, renames it over the target and flushes the folder; throws a Failure
        where that fails, and the target is then as it was. */
    void commit();

private:
    UserPath destination;
    juce::File temporary;
    int descriptor = -1;
    int slot = -1;
    bool unfinished = false; // the hidden file is there and ours
};

/** From now on SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE remove every pending file, then
    end the process as the signal would have. */
void removePendingFilesOnSignals();

/** While one lives, those signals wait in the calling thread, and threads it starts inherit
    that: they are left to the thread that does not hold them. */
class SignalsHeld
{
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld (const SignalsHeld&) = delete;
    SignalsHeld& operator= (const SignalsHeld&) = delete;

private:
#ifndef _WIN32
    sigset_t previous;
#endif
};

/** Writes the bytes through a PendingFile; throws a Failure where that fails. */
void writeFileAtomically (const UserPath& file, const void* data, size_t size);

} // namespace corvalisk::render
