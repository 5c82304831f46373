#pragma once

// A bench stopped by SIGTERM, SIGINT or SIGHUP (a time limit, a Ctrl-C, a
// closed terminal) ends the program it measures and its own X server and
// bus as usual, instead of dying and leaving them running.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

namespace benchsupport
{
inline volatile std::sig_atomic_t stopAsked = 0;

inline void stopOnSignals()
{
    struct sigaction action {};
    action.sa_handler = [] (int) { stopAsked = 1; };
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
        std::this_thread::sleep_for (std::min<std::chrono::steady_clock::duration> (until - now, std::chrono::milliseconds (50)));
    return ! stopRequested();
}
} // namespace benchsupport
