#pragma once

#include "shared/LoudnessFloor.h"
#include "shared/ReferenceMeterSection.h"

#include <cstdint>

namespace shared
{
// The display fields of the reference-meter section (offsets 56..195) with
// packetCount: what one publish writes and one snapshot copies. The defaults
// are what a reader shows before it ever accepted a snapshot.
struct DisplayValues
{
    float integratedLufs = loudnessFloorLufs;
    float shortTermLufs = loudnessFloorLufs;
    float momentaryLufs = loudnessFloorLufs;
    float packetPeak = 0.0f;
    float maxPeak = 0.0f;
    float peakHoldDb = -100.0f;
    float appliedGainDb = 0.0f;
    float spectrumDb[spectrumBandCount] {};
    int64_t packetCount = 0;
};

// Helper side: publish under publishSequence, each value finite and within its
// field's range, then stamp the helper heartbeat.
void publishDisplay (ReferenceMeterSection& section, const DisplayValues& values, int64_t heartbeatMs);

enum class SnapshotResult
{
    rejected, // wrong magic: the caller shows its defaults
    accepted, // `last` holds the values just published
    kept      // the writer was busy for every attempt: `last` is unchanged
};

// Plug-in side: up to 8 attempts back to back, no waiting. A non-finite field
// reads as its default.
SnapshotResult snapshotDisplay (ReferenceMeterSection& section, DisplayValues& last);

// The bare field copy, outside the sequence: for the section's initial contents.
void storeDisplayFields (ReferenceMeterSection& section, const DisplayValues& values);
} // namespace shared
