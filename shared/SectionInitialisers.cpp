/*
 * Checks whether a mapped section holds this build's layout and writes each section's starting
 * contents. holdsLayout loads magic and version with sequentially consistent order and accepts
 * only an exact match of both. Every initialiser writes its fields through storeShared and stamps
 * magic and version last, so a reader checking holdsLayout at the same time keeps seeing the old
 * or cleared header until the new contents are stored. The helper-side stereo field and the
 * Sondrelix initialisers also clear the header first, so those sections read as invalid while they
 * are overwritten.
 */
#include "shared/SectionInitialisers.h"

#include "shared/DisplayPublish.h"
#include "shared/SharedField.h"

#include <atomic>
#include <cstdint>

namespace shared
{
namespace
{
template <typename Section>
bool holdsMagicAndVersion (Section& section, uint32_t magic, uint32_t version)
{
    return loadShared (section.magic, std::memory_order_seq_cst) == magic
           && loadShared (section.version, std::memory_order_seq_cst) == version;
}

// Version is stored last with seq_cst, so a reader whose seq_cst load sees the new version also
// sees every store made before it.
template <typename Section>
void stampMagicAndVersion (Section& section, uint32_t magic, uint32_t version)
{
    storeShared (section.magic, magic, std::memory_order_seq_cst);
    storeShared (section.version, version, std::memory_order_seq_cst);
}

template <typename Section>
void clearMagicAndVersion (Section& section)
{
    storeShared (section.magic, 0u, std::memory_order_seq_cst);
    storeShared (section.version, 0u, std::memory_order_seq_cst);
}

// With the write index at 0 and the marker at 1, readHistory reads nothing: firstReadable (1, 0)
// is max (1, 1) = 1, which is above newest 0, so the loop ends before reading until the first
// append writes sequence 1.
void clearHistory (ReferenceMeterSection& section)
{
    for (auto& entry : section.momentaryHistory)
    {
        storeShared (entry.sequence, 0);
        storeShared (entry.endTimeMs, 0.0);
        storeShared (entry.meanSquare, 0.0);
    }
    storeShared (section.historyWriteIndex, 0);
    storeShared (section.historyResetMarker, 1);
}

// running and playerPlaying start as one 16-bit store (0x0101), so no reader
// sees one flag set without the other.
void startRunningAndPlaying (MeasurementBlock& block)
{
    static_assert (offsetof (MeasurementBlock, playerPlaying) == offsetof (MeasurementBlock, running) + 1);
    static_assert (offsetof (MeasurementBlock, running) % alignof (uint16_t) == 0);
    // Both bytes are 1, so the value means the same on either byte order.
    storeShared (*reinterpret_cast<uint16_t*> (&block.running), uint16_t { 0x0101 });
}

void initialiseMeasurement (MeasurementBlock& block)
{
    // The measurement block starts at -100, not at the display floor of -70.
    constexpr float noLoudness = -100.0f;
    storeShared (block.resetCounter, 0u);
    storeShared (block.resetEcho, 0u);
    storeShared (block.updatedMs, 0);
    startRunningAndPlaying (block);
    storeShared (block.target, -14.0f);
    storeShared (block.integrated, noLoudness);
    storeShared (block.shortTerm, noLoudness);
    storeShared (block.momentary, noLoudness);
    storeShared (block.range, 0.0f);
    storeShared (block.truePeak, noLoudness);
    storeShared (block.peakMax, noLoudness);
    storeShared (block.sampleMax, noLoudness);
    storeShared (block.seconds, 0.0f);
    storeShared (block.unders, 0u);
    storeShared (block.overs, 0u);
    storeShared (block.clips, 0u);
    storeShared (block.measuring, uint8_t { 0 });
    storeShared (block.rangeReady, uint8_t { 0 });
}
} // namespace

bool holdsLayout (ReferenceMeterSection& section)
{
    return holdsMagicAndVersion (section, referenceMeterMagic, referenceMeterVersion);
}

bool holdsLayout (StereoFieldSection& section)
{
    return holdsMagicAndVersion (section, stereoFieldMagic, stereoFieldVersion);
}

bool holdsLayout (AudioRingSection& section)
{
    return holdsMagicAndVersion (section, audioRingMagic, audioRingVersion);
}

bool holdsLayout (SondrelixSection& section)
{
    return holdsMagicAndVersion (section, sondrelixMagic, sondrelixVersion);
}

// Overwrites the fields while the old magic and version stay in place; the opener calls it only
// when the section is new or fails holdsLayout.
void initialiseReferenceMeterSection (ReferenceMeterSection& section)
{
    // publishSequence starts even, so a snapshot may accept the display fields at once.
    storeShared (section.publishSequence, 0);
    storeShared (section.helperHeartbeatMs, 0);
    storeShared (section.helperStatus, 0u);
    storeShared (section.pluginHeartbeatMs, 0);
    storeShared (section.hostProcessId, 0u);
    storeShared (section.integratedResetRequest, 0u);
    storeShared (section.spectrumResetRequest, 0u);
    storeShared (section.referenceActive, 0u);
    // A fresh section shows zeros in the display fields (the spectrum too), not floors.
    storeDisplayFields (section, DisplayValues { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, {}, 0 });
    clearHistory (section);
    initialiseMeasurement (section.measurement);
    // Last: only from here on does holdsLayout accept the section.
    stampMagicAndVersion (section, referenceMeterMagic, referenceMeterVersion);
}

void initialiseStereoFieldSection (StereoFieldSection& section, InitialisingSide side)
{
    // Only the helper clears the header; on the plug-in side an old header stays until the final
    // stamp.
    if (side == InitialisingSide::helper)
        clearMagicAndVersion (section);
    zeroShared (section.bins);
    storeShared (section.correlation, 0.0f);
    storeShared (section.width, 0.0f);
    storeShared (section.balanceDb, 0.0f);
    storeShared (section.levelDb, -100.0f);
    storeShared (section.frame, 0);
    storeShared (section.analysisRequest, 0);
    stampMagicAndVersion (section, stereoFieldMagic, stereoFieldVersion);
}

// Unlike the stereo field and Sondrelix initialisers, this one leaves the old header in place
// while it zeroes the fields.
void initialiseAudioRing (AudioRingSection& section)
{
    storeShared (section.wantedStampMs, 0);
    storeShared (section.bPlayingStampMs, 0);
    storeShared (section.captureSupported, 0u);
    storeShared (section.capturePermitted, 0u);
    storeShared (section.captureRate, 0u);
    storeShared (section.framesWritten, 0);
    storeShared (section.firstValidFrame, 0);
    storeShared (section.helperStampMs, 0);
    storeShared (section.nameSequence, 0u);
    zeroShared (section.referenceAppId);
    storeShared (section.captureState, 0);
    // Every frame of the ring is zeroed before the stamp.
    for (auto& frame : section.frames)
        zeroShared (frame);
    stampMagicAndVersion (section, audioRingMagic, audioRingVersion);
}

void reinitialiseSondrelixSection (SondrelixSection& section)
{
    // Cleared first so that neither side takes the section for a valid one while the sibling's
    // data is overwritten.
    clearMagicAndVersion (section);
    zeroShared (section.siblingData0);
    storeShared (section.helperHeartbeatMs, 0);
    storeShared (section.helperStatus, 0u);
    zeroShared (section.reserved0);
    storeShared (section.pluginHeartbeatMs, 0);
    zeroShared (section.siblingData1);
    storeShared (section.startCounter, 0u);
    storeShared (section.finishCounter, 0u);
    storeShared (section.cancelCounter, 0u);
    storeShared (section.maxSeconds, 0);
    storeShared (section.recordingState, 0);
    storeShared (section.recordedSeconds, 0.0f);
    storeShared (section.inputPeakDb, 0.0f);
    storeShared (section.keepAliveUntilMs, 0);
    storeShared (section.recordRequestMs, 0);
    storeShared (section.pathSequence, 0u);
    zeroShared (section.capturePath);
    zeroShared (section.siblingData2);
    stampMagicAndVersion (section, sondrelixMagic, sondrelixVersion);
}
} // namespace shared
