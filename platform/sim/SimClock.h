#pragma once

#include "platform/Clock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace platform::sim
{
// Virtual time for tests. Every clock reads the same instant, kept in 100 ns
// ticks since 1970 like the system's precise clock; sleeping advances it
// instead of waiting.
class SimClock : public Clock
{
public:
    int64_t wholeSecondMs() override;
    int64_t preciseMs() override;
    double preciseFractionalMs() override;
    int64_t wallMillis() override;
    uint32_t millisecondCounter() override;
    void sleepMs (int milliseconds) override;

    void setUnixMs (double unixMs);
    void advanceMs (double milliseconds);
    // Sets the counter's reading at the current instant; it then runs with time.
    void setMillisecondCounter (uint32_t counterMs);
    // Called after each sleep has advanced the time, on the sleeping thread, so
    // that a test can step its world once per iteration of a polling loop.
    void setSleepHook (std::function<void (int milliseconds)> hook);

private:
    // 2023-11-14 22:13:20 UTC, with the counter at 0.
    static constexpr int64_t startTicks = 1'700'000'000'000 * ticksPerMs;

    std::atomic<int64_t> ticks { startTicks };
    std::atomic<int64_t> counterOriginTicks { startTicks };
    std::mutex hookLock;
    std::function<void (int)> sleepHook;
};
} // namespace platform::sim
