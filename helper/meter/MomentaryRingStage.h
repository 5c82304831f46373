#pragma once

#include "helper/meter/KWeighting.h"
#include "shared/MomentaryHistory.h"

#include <array>

namespace meter
{
// Publishes the mean square of the last 400 ms every 100 ms of audio into a
// momentary-history ring, with the precise time at which that audio ended.
// A gap, a backwards clock step or a packet that is not measured restarts it.
class MomentaryRingStage
{
public:
    // The meter's K-weighting and 100 ms blocks for the rate, then reset.
    void prepare (double sampleRate, shared::MomentaryHistory ring);

    // packetTimeMs: precise fractional Unix ms at which the packet was received.
    void process (const float* const* channels, int channelCount, int frames, bool measuring,
                  shared::MomentaryHistory ring, double packetTimeMs);

    // Marks a restart in the ring and clears the blocks and filter states.
    void reset (shared::MomentaryHistory ring);

    bool started() const { return hasTimeBase; }

private:
    static constexpr int windowBlocks = 4;

    bool isGap (double packetTimeMs, double packetMs) const;
    void closeBlock (shared::MomentaryHistory ring);

    KWeighting weighting;
    struct ChannelFilters
    {
        BiquadState pre, rlb;
    };
    std::array<ChannelFilters, 2> filters {};
    std::array<double, windowBlocks> blockValues {};
    int blockSize = 1;
    int sampleCount = 0;
    int blocksDone = 0;
    int blockIndex = 0;
    double sampleRate = 48000.0;
    double accumulator = 0.0;
    double lastPacketTimeMs = 0.0;
    double blockEndTimeMs = 0.0;
    bool hasTimeBase = false;
};
} // namespace meter
