#pragma once

// A bench stopped by SIGTERM, SIGINT or SIGHUP (a time limit, a Ctrl-C, a
// closed terminal) ends the program it measures and its own X server and
// bus as usual, instead of dying and leaving them running.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

namespace benchsupport
{
inline volatile std::sig_atomic_t stopAsked = 0;
// The handler's byte wakes a rest at once; a write is all a handler may do.
inline int stopPipe[2] { -1, -1 };

inline void stopOnSignals()
{
    if (::pipe2 (stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        stopPipe[0] = stopPipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = [] (int) {
        stopAsked = 1;
        if (stopPipe[1] >= 0)
            [[maybe_unused]] const auto written = ::write (stopPipe[1], "x", 1);
    };
    sigemptyset (&action.sa_mask);
    for (const auto signal : { SIGTERM, SIGINT, SIGHUP })
        ::sigaction (signal, &action, nullptr);
}

inline bool stopRequested()
{
    return stopAsked != 0;
}

// Waits `time`, or less when a stop is asked for; true when it waited it all.
inline bool restUnlessStopped (std::chrono::steady_clock::duration time)
{
    const auto until = std::chrono::steady_clock::now() + time;
    for (auto now = std::chrono::steady_clock::now(); ! stopRequested() && now < until; now = std::chrono::steady_clock::now())
    {
        pollfd stop { stopPipe[0], POLLIN, 0 };
        ::poll (&stop, 1, (int) std::chrono::ceil<std::chrono::milliseconds> (until - now).count());
    }
    return ! stopRequested();
}
} // namespace benchsupport
