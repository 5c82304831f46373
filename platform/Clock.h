#pragma once

#include <cstdint>

namespace platform
{
// The system's clocks, all Unix-epoch milliseconds except the counter.
class Clock
{
public:
    virtual ~Clock() = default;

    // The precise clocks count 100 ns ticks, the resolution the stamps are defined in.
    static constexpr int64_t ticksPerMs = 10000;

    // time() * 1000: every heartbeat of the reference-meter and sibling sections.
    virtual int64_t wholeSecondMs() = 0;
    // Precise system time in integer milliseconds: the audio-ring stamps.
    virtual int64_t preciseMs() = 0;
    // The same time as fractional milliseconds: momentary-history end times.
    virtual double preciseFractionalMs() = 0;
    // juce::Time::currentTimeMillis: the measurement block and the processor's stamps.
    virtual int64_t wallMillis() = 0;
    // juce::Time::getMillisecondCounter: the helper-launch back-off.
    virtual uint32_t millisecondCounter() = 0;

    virtual void sleepMs (int milliseconds) = 0;
};
} // namespace platform
