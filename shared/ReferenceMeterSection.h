/*
 * Fixes the byte layout of the reference-meter section that the helper and the plug-in both map.
 * It holds a header (magic, version, publishSequence, heartbeats, status, host id and request
 * counters), then the display fields, a ring of momentary mean squares with its write index and
 * reset marker, and last the measurement block. The two processes agree only through these
 * offsets, so the static_asserts pin every size and the key offsets. A layout change must keep
 * them true or change the version, since holdsLayout compares magic and version and a mismatch
 * makes the opener reinitialise the section.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace shared
{
inline constexpr char referenceMeterSectionName[] = "Local\\DuoflectReferenceMeterBv5";
inline constexpr uint32_t referenceMeterMagic = 0x44464C30; // "DFL0"
inline constexpr uint32_t referenceMeterVersion = 5;
// 28 floats fill spectrumDb from offset 84 to 196; reserved2 then pads to 200 so that packetCount
// sits 8-aligned.
inline constexpr int spectrumBandCount = 28;
// 256 entries of 24 bytes take 6144 bytes: the ring runs from offset 208 to 6352, where
// historyWriteIndex begins.
inline constexpr int momentaryHistorySlots = 256;

// One 400 ms mean square; entry k lives in slot k mod 256.
struct MomentaryHistoryEntry
{
    // Real entries start at 1 (an append takes historyWriteIndex plus 1, and the index starts at
    // 0), so 0 never matches a sequence a reader looks for.
    uint64_t sequence;  // k when complete, 0 while being written
    double endTimeMs;   // precise fractional Unix ms of the newest block's end
    double meanSquare;  // loudness = -0.691 + 10 log10 (meanSquare)
};
static_assert (sizeof (MomentaryHistoryEntry) == 24);

// The loudness-centre measurement; every field is written with an atomic exchange.
struct MeasurementBlock
{
    uint32_t resetCounter;
    uint32_t resetEcho;
    int64_t updatedMs;
    // running and playerPlaying must stay adjacent and 2-aligned, because the initialiser sets
    // both with one 16-bit store.
    uint8_t running;
    uint8_t playerPlaying;
    uint8_t reserved0[2];
    float target;
    float integrated;
    float shortTerm;
    float momentary;
    float range;
    float truePeak;
    float peakMax;
    float sampleMax;
    float seconds;
    uint32_t unders;
    uint32_t overs;
    uint32_t clips;
    uint8_t measuring;
    uint8_t rangeReady;
    uint8_t reserved1[2];
};

struct ReferenceMeterSection
{
    uint32_t magic;
    uint32_t version;
    // Odd while the helper rewrites the display fields; snapshot readers copy only between two
    // equal even values.
    int32_t publishSequence;
    uint8_t reserved0[4];
    int64_t helperHeartbeatMs;
    uint32_t helperStatus;
    uint8_t reserved1[4];
    int64_t pluginHeartbeatMs;
    uint32_t hostProcessId;
    // These request counters are only ever incremented; a reader takes any change of value as one
    // request.
    uint32_t integratedResetRequest;
    uint32_t spectrumResetRequest;
    uint32_t referenceActive;
    // Display fields, guarded by publishSequence together with packetCount.
    float integratedLufs;
    float shortTermLufs;
    float momentaryLufs;
    float packetPeak;
    float maxPeak;
    float peakHoldDb;
    float appliedGainDb;
    float spectrumDb[spectrumBandCount];
    uint8_t reserved2[4];
    int64_t packetCount;
    MomentaryHistoryEntry momentaryHistory[momentaryHistorySlots];
    uint64_t historyWriteIndex;
    uint64_t historyResetMarker;
    MeasurementBlock measurement;
};

// 6368 + 72: the measurement block ends the section.
inline constexpr std::size_t referenceMeterSectionSize = 6440;

static_assert (sizeof (MeasurementBlock) == 72);
static_assert (offsetof (MeasurementBlock, updatedMs) == 8);
static_assert (offsetof (MeasurementBlock, running) == 16);
static_assert (offsetof (MeasurementBlock, playerPlaying) == 17);
static_assert (offsetof (MeasurementBlock, target) == 20);
static_assert (offsetof (MeasurementBlock, integrated) == 24);
static_assert (offsetof (MeasurementBlock, truePeak) == 40);
static_assert (offsetof (MeasurementBlock, seconds) == 52);
static_assert (offsetof (MeasurementBlock, unders) == 56);
static_assert (offsetof (MeasurementBlock, clips) == 64);
static_assert (offsetof (MeasurementBlock, measuring) == 68);
static_assert (offsetof (MeasurementBlock, rangeReady) == 69);

static_assert (sizeof (ReferenceMeterSection) == referenceMeterSectionSize);
static_assert (offsetof (ReferenceMeterSection, publishSequence) == 8);
static_assert (offsetof (ReferenceMeterSection, helperHeartbeatMs) == 16);
static_assert (offsetof (ReferenceMeterSection, helperStatus) == 24);
static_assert (offsetof (ReferenceMeterSection, pluginHeartbeatMs) == 32);
static_assert (offsetof (ReferenceMeterSection, hostProcessId) == 40);
static_assert (offsetof (ReferenceMeterSection, integratedResetRequest) == 44);
static_assert (offsetof (ReferenceMeterSection, spectrumResetRequest) == 48);
static_assert (offsetof (ReferenceMeterSection, referenceActive) == 52);
static_assert (offsetof (ReferenceMeterSection, integratedLufs) == 56);
static_assert (offsetof (ReferenceMeterSection, appliedGainDb) == 80);
static_assert (offsetof (ReferenceMeterSection, spectrumDb) == 84);
static_assert (offsetof (ReferenceMeterSection, packetCount) == 200);
static_assert (offsetof (ReferenceMeterSection, momentaryHistory) == 208);
static_assert (offsetof (ReferenceMeterSection, historyWriteIndex) == 6352);
static_assert (offsetof (ReferenceMeterSection, historyResetMarker) == 6360);
static_assert (offsetof (ReferenceMeterSection, measurement) == 6368);
} // namespace shared
