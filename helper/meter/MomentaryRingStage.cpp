/*
 * Turns up to two channels of K-weighted audio into 100 ms block mean squares. Once four blocks
 * exist, it appends their mean to a shared history ring at every block close, stamped with the
 * time the block's audio ended. The time is anchored on the first measured packet and then
 * advanced by block length; packet receive times serve only to spot gaps. prepare must run before
 * process.
 */
#include "helper/meter/MomentaryRingStage.h"

#include "helper/meter/LoudnessMath.h"

#include <algorithm>

namespace meter
{
void MomentaryRingStage::prepare (double rate, shared::MomentaryHistory ring)
{
    weighting = kWeightingFor (rate);
    sampleRate = rate;
    blockSize = samplesPer100Ms (rate);
    reset (ring);
}

void MomentaryRingStage::reset (shared::MomentaryHistory ring)
{
    shared::restartHistory (ring);
    sampleCount = 0;
    blocksDone = 0;
    blockIndex = 0;
    accumulator = 0.0;
    blockValues.fill (0.0);
    filters.fill ({});
    hasTimeBase = false;
}

bool MomentaryRingStage::isGap (double packetTimeMs, double packetMs) const
{
    // Example: 480 frames at 48 kHz give a packetMs of 10, so the limit is max(30, 250) = 250 ms;
    // any step backwards in time also counts as a gap.
    return packetTimeMs - lastPacketTimeMs > std::max (3.0 * packetMs, 250.0) || packetTimeMs < lastPacketTimeMs;
}

void MomentaryRingStage::process (const float* const* channels, int channelCount, int frames, bool measuring,
                                  shared::MomentaryHistory ring, double packetTimeMs)
{
    if (! measuring)
    {
        if (hasTimeBase)
            reset (ring);
        return;
    }
    frames = std::max (frames, 0);
    const double packetMs = frames * 1000.0 / sampleRate;
    if (hasTimeBase && isGap (packetTimeMs, packetMs))
        reset (ring);
    if (! hasTimeBase)
    {
        hasTimeBase = true;
        // The receive time marks the end of this packet's audio, so subtracting its length gives
        // the time its first sample started.
        blockEndTimeMs = packetTimeMs - packetMs;
    }
    lastPacketTimeMs = packetTimeMs;

    const int used = channels != nullptr ? std::clamp (channelCount, 0, 2) : 0;
    for (int i = 0; i < frames; ++i)
    {
        double energy = 0.0;
        for (int c = 0; c < used; ++c)
        {
            const double x = finiteOrZero (channels[c][i]);
            auto& state = filters[static_cast<size_t> (c)];
            const double y = filterSample (weighting.rlbFilter, state.rlb, filterSample (weighting.preFilter, state.pre, x));
            energy += y * y;
        }
        accumulator += energy;
        // sampleCount survives from one packet to the next, so a block may span several packets.
        if (++sampleCount == blockSize)
            closeBlock (ring);
    }
}

void MomentaryRingStage::closeBlock (shared::MomentaryHistory ring)
{
    blockValues[static_cast<size_t> (blockIndex)] = accumulator / blockSize;
    blockIndex = (blockIndex + 1) % windowBlocks;
    sampleCount = 0;
    accumulator = 0.0;
    blocksDone = std::min (blocksDone + 1, windowBlocks);
    blockEndTimeMs += blockSize * 1000.0 / sampleRate;
    if (blocksDone >= windowBlocks)
    {
        double sum = 0.0;
        for (double value : blockValues)
            sum += value;
        // Each slot already holds its block's mean, so a quarter of the sum is the 400 ms mean
        // square.
        shared::appendHistoryEntry (ring, blockEndTimeMs, sum * 0.25);
    }
}
} // namespace meter
