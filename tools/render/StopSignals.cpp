#include "tools/render/StopSignals.h"

#include "writer/PendingFile.h"

#if ! defined(_WIN32)
#include <pthread.h>
#endif

namespace corvalisk::render
{
namespace
{
#if defined(_WIN32)
constexpr int stoppingSignals[] = { SIGINT, SIGTERM, SIGABRT };
#else
constexpr int stoppingSignals[] = { SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,   SIGABRT,
                                    SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF };

sigset_t stoppingSet()
{
    sigset_t set;
    sigemptyset (&set);
    for (const auto signalNumber : stoppingSignals)
        sigaddset (&set, signalNumber);
    return set;
}

pthread_t mainThread;
#endif

extern "C" void removePendingFilesAndStop (int signalNumber)
{
#if ! defined(_WIN32)
    // The main thread alone stops the run: while it puts the outputs in place it holds these
    // signals, and takes one that came meanwhile once they all are. An abort cannot wait.
    if (signalNumber != SIGABRT && ! pthread_equal (pthread_self(), mainThread))
    {
        pthread_kill (mainThread, signalNumber);
        return;
    }
#endif
    removePendingFiles();
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}
} // namespace

void removePendingFilesOnStoppingSignals()
{
#if defined(_WIN32)
    for (const auto signalNumber : stoppingSignals)
        std::signal (signalNumber, removePendingFilesAndStop);
#else
    mainThread = pthread_self();
    struct sigaction action
    {
    };
    action.sa_handler = removePendingFilesAndStop;
    action.sa_mask = stoppingSet(); // one handler at a time
    for (const auto signalNumber : stoppingSignals)
        sigaction (signalNumber, &action, nullptr);
    std::signal (SIGXFSZ, SIG_IGN);
#endif
}

SignalsHeld::SignalsHeld()
{
#if ! defined(_WIN32)
    const auto held = stoppingSet();
    pthread_sigmask (SIG_BLOCK, &held, &previous);
#endif
}

SignalsHeld::~SignalsHeld()
{
#if ! defined(_WIN32)
    pthread_sigmask (SIG_SETMASK, &previous, nullptr);
#endif
}

int SignalsHeld::waiting()
{
#if ! defined(_WIN32)
    sigset_t waitingNow;
    sigpending (&waitingNow);
    for (const auto signalNumber : stoppingSignals)
        if (sigismember (&waitingNow, signalNumber) == 1)
            return signalNumber;
#endif
    return 0;
}

} // namespace corvalisk::render
