/*
 * Checks LinuxClock's readings against std::time read just before and just after them. It also
 * checks that the fractional reading keeps its sub-millisecond part and that the millisecond
 * counter moves on across a sleep.
 */
#include "platform/linux/LinuxClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

namespace
{
using platform::LinuxClock;

TEST (LinuxClock, WholeSecondsAndPreciseTimeReadTheSystemClock)
{
    LinuxClock clock;
    // std::time drops the part of a second, so a reading taken at 5.9 s gives 5000, and every
    // reading of the clock must fall between that value and secondAfter plus one second.
    const int64_t secondBefore = static_cast<int64_t> (std::time (nullptr)) * 1000;
    const int64_t whole = clock.wholeSecondMs();
    const int64_t precise = clock.preciseMs();
    const double fractional = clock.preciseFractionalMs();
    const int64_t wall = clock.wallMillis();
    const int64_t preciseAfter = clock.preciseMs();
    const int64_t secondAfter = static_cast<int64_t> (std::time (nullptr)) * 1000;

    EXPECT_EQ (whole % 1000, 0);
    EXPECT_GE (whole, secondBefore);
    EXPECT_LE (whole, secondAfter);
    EXPECT_GE (precise, secondBefore);
    // The precise reading may lie anywhere in the last whole second, so the upper bound reaches a
    // full second past secondAfter.
    EXPECT_LT (precise, secondAfter + 1000);
    EXPECT_GE (fractional, static_cast<double> (precise));
    // preciseAfter is whole milliseconds, so a fractional reading taken before it can still exceed
    // it by less than one millisecond; hence the +1.
    EXPECT_LT (fractional, static_cast<double> (preciseAfter + 1));
    EXPECT_GE (wall, precise);
    EXPECT_LE (wall, preciseAfter);
}

TEST (LinuxClock, FractionalMillisecondsKeepTheSubMillisecondPart)
{
    LinuxClock clock;
    bool sawFraction = false;
    // A single reading may land exactly on a whole millisecond, so up to 1000 readings are tried
    // before the test concludes that the fraction is lost.
    for (int i = 0; i < 1000 && ! sawFraction; ++i)
    {
        const double value = clock.preciseFractionalMs();
        sawFraction = value != std::floor (value);
    }
    EXPECT_TRUE (sawFraction);
}

TEST (LinuxClock, SleepLetsTheCounterRunOn)
{
    LinuxClock clock;
    const uint32_t before = clock.millisecondCounter();
    clock.sleepMs (20);
    // The counter has whole-millisecond steps, so a 20 ms sleep shows at least 19.
    EXPECT_GE (static_cast<uint32_t> (clock.millisecondCounter() - before), 19u);
    // A negative duration is only called, to show that it returns; nothing is checked about it.
    clock.sleepMs (-5);
}
} // namespace
