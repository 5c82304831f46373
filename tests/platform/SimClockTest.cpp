/*
 * Checks the simulated clock. Every reader derives from one fractional Unix time in milliseconds,
 * and sleeping or advancing moves that time and a separate 32-bit millisecond counter at once,
 * with no real waiting. Setting the wall time leaves the counter alone, and a sleep hook runs once
 * time has moved.
 */
#include "platform/sim/SimClock.h"

#include <gtest/gtest.h>

namespace
{
using platform::sim::SimClock;

TEST (SimClock, AllClocksReadTheSameInstant)
{
    SimClock clock;
    clock.setUnixMs (1'234'567'890'123.25);
    // The integer readers drop the .25 fraction, and wholeSecondMs also drops the 123 ms.
    EXPECT_EQ (clock.wholeSecondMs(), 1'234'567'890'000);
    EXPECT_EQ (clock.preciseMs(), 1'234'567'890'123);
    EXPECT_DOUBLE_EQ (clock.preciseFractionalMs(), 1'234'567'890'123.25);
    EXPECT_EQ (clock.wallMillis(), 1'234'567'890'123);
}

TEST (SimClock, SleepAdvancesEveryClockWithoutWaiting)
{
    SimClock clock;
    clock.setUnixMs (1'000'000'000'999.0);
    clock.setMillisecondCounter (500);

    clock.sleepMs (1);
    // 999 ms plus 1 ms crosses into the next whole second, so both readers land on
    // 1'000'000'001'000.
    EXPECT_EQ (clock.wholeSecondMs(), 1'000'000'001'000);
    EXPECT_EQ (clock.preciseMs(), 1'000'000'001'000);
    EXPECT_EQ (clock.millisecondCounter(), 501u);

    clock.advanceMs (0.5);
    EXPECT_DOUBLE_EQ (clock.preciseFractionalMs(), 1'000'000'001'000.5);
    EXPECT_EQ (clock.preciseMs(), 1'000'000'001'000);
}

TEST (SimClock, CounterWrapsAtThirtyTwoBits)
{
    SimClock clock;
    // 0xffffffff plus 2 wraps modulo 2^32 to 1.
    clock.setMillisecondCounter (0xffffffffu);
    clock.advanceMs (2);
    EXPECT_EQ (clock.millisecondCounter(), 1u);
}

TEST (SimClock, SettingTheWallClockLeavesTheCounterRunning)
{
    SimClock clock;
    clock.setMillisecondCounter (7000);
    clock.setUnixMs (5'000.0);
    EXPECT_EQ (clock.millisecondCounter(), 7000u);
    EXPECT_EQ (clock.wallMillis(), 5000);
}

TEST (SimClock, SleepHookRunsAfterTimeHasAdvanced)
{
    SimClock clock;
    clock.setUnixMs (10'000.0);
    std::vector<int64_t> seen;
    // The hook reads wallMillis after the sleep has moved it: 10'000 + 8 = 10'008, plus ms 8 gives
    // 10'016; then the zero sleep gives 10'008 + 0.
    clock.setSleepHook ([&] (int ms) { seen.push_back (clock.wallMillis() + ms); });
    clock.sleepMs (8);
    clock.sleepMs (0);
    EXPECT_EQ (seen, (std::vector<int64_t> { 10'016, 10'008 }));
}
} // namespace
