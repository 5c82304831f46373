/*
 * Runs virtual time from one tick counter that every reading divides down. Sleeping moves the
 * counter forward instead of waiting. The millisecond counter is kept as an offset from the same
 * ticks, so it advances with every other clock and keeps its reading when the time is set.
 */
#include "platform/sim/SimClock.h"

#include <cmath>

namespace platform::sim
{
int64_t SimClock::wholeSecondMs()
{
    // Truncates to a whole second: at a precise time of 1,234.5 ms this returns 1000 while
    // preciseMs returns 1234.
    return ticks.load() / (1000 * ticksPerMs) * 1000;
}

int64_t SimClock::preciseMs()
{
    return ticks.load() / ticksPerMs;
}

double SimClock::preciseFractionalMs()
{
    return static_cast<double> (ticks.load()) / static_cast<double> (ticksPerMs);
}

int64_t SimClock::wallMillis()
{
    return preciseMs();
}

uint32_t SimClock::millisecondCounter()
{
    // Wraps on the 32-bit cast, as a real tick counter would.
    return static_cast<uint32_t> ((ticks.load() - counterOriginTicks.load()) / ticksPerMs);
}

void SimClock::sleepMs (int milliseconds)
{
    if (milliseconds > 0)
        advanceMs (milliseconds);

    // The hook is copied under the lock and called after it is released, so a hook may call
    // setSleepHook without deadlocking on the non-recursive mutex.
    std::function<void (int)> hook;
    {
        std::lock_guard lock (hookLock);
        hook = sleepHook;
    }
    if (hook)
        hook (milliseconds);
}

void SimClock::setUnixMs (double unixMs)
{
    // Reads the counter before moving the ticks and re-anchors it afterwards, so jumping the Unix
    // time leaves the counter's reading unchanged.
    const auto counter = millisecondCounter();
    ticks.store (std::llround (unixMs * ticksPerMs));
    setMillisecondCounter (counter);
}

void SimClock::advanceMs (double milliseconds)
{
    ticks.fetch_add (std::llround (milliseconds * ticksPerMs));
}

void SimClock::setMillisecondCounter (uint32_t counterMs)
{
    counterOriginTicks.store (ticks.load() - static_cast<int64_t> (counterMs) * ticksPerMs);
}

void SimClock::setSleepHook (std::function<void (int)> hook)
{
    std::lock_guard lock (hookLock);
    sleepHook = std::move (hook);
}
} // namespace platform::sim
