#pragma once

#include <csignal>

namespace corvalisk::render
{

/** From now on every signal that ends a run (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT,
    SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF) removes every pending file, then ends
    the process as the signal would have. SIGXFSZ is ignored: a write past the file-size limit
    fails as any failed write does, with its reason. Called on the main thread, which takes
    them all: one that another thread receives is passed to it. */
void removePendingFilesOnStoppingSignals();

/** While one lives, those signals wait in the calling thread until it is gone; threads started
    meanwhile hold them for good. */
class SignalsHeld
{
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld (const SignalsHeld&) = delete;
    SignalsHeld& operator= (const SignalsHeld&) = delete;

    /** The stopping signal waiting to be taken once this is gone, or 0. */
    static int waiting();

private:
#if ! defined(_WIN32)
    sigset_t previous;
#endif
};

} // namespace corvalisk::render
