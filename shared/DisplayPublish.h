#pragma once

#include "shared/ReferenceMeterSection.h"

#include <cstdint>

namespace shared
{
// The display fields of the reference-meter section (offsets 56..195) with
// packetCount: what one publish writes and one snapshot copies.
struct DisplayValues
{
    float integratedLufs = 0.0f;
    float shortTermLufs = 0.0f;
    float momentaryLufs = 0.0f;
    float packetPeak = 0.0f;
    float maxPeak = 0.0f;
    float peakHoldDb = 0.0f;
    float appliedGainDb = 0.0f;
    float spectrumDb[spectrumBandCount] {};
    int64_t packetCount = 0;
};

// Helper side: publish under publishSequence, then stamp the helper heartbeat.
void publishDisplay (ReferenceMeterSection& section, const DisplayValues& values, int64_t heartbeatMs);

// Plug-in side: up to 8 attempts; on success `last` takes the new values and
// true is returned, otherwise `last` is left as it was.
bool snapshotDisplay (const ReferenceMeterSection& section, DisplayValues& last);
} // namespace shared
