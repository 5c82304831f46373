/*
 * Reads the system clocks behind the Clock interface: whole seconds from time, finer values from
 * the real-time clock, and wall and counter values from JUCE.
 */
#include "platform/linux/LinuxClock.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace platform
{
namespace
{
int64_t preciseTicks()
{
    timespec now {};
    ::clock_gettime (CLOCK_REALTIME, &now);
    // The nanoseconds are counted in 100 ns steps, so 2 s and 500,000,000 ns adds 5,000,000 steps
    // to the seconds' share.
    return static_cast<int64_t> (now.tv_sec) * 1000 * Clock::ticksPerMs + now.tv_nsec / 100;
}
} // namespace

int64_t LinuxClock::wholeSecondMs()
{
    // Truncated to the second: 12.9 s reads as 12000.
    return static_cast<int64_t> (std::time (nullptr)) * 1000;
}

int64_t LinuxClock::preciseMs()
{
    return preciseTicks() / ticksPerMs;
}

double LinuxClock::preciseFractionalMs()
{
    return static_cast<double> (preciseTicks()) / static_cast<double> (ticksPerMs);
}

int64_t LinuxClock::wallMillis()
{
    return juce::Time::currentTimeMillis();
}

uint32_t LinuxClock::millisecondCounter()
{
    return juce::Time::getMillisecondCounter();
}

void LinuxClock::sleepMs (int milliseconds)
{
    // Zero or negative returns at once without sleeping.
    if (milliseconds > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
}
} // namespace platform
