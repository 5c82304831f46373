/*
 * Answers the page's meter polls and reset buttons. Side A is read from the processor's display
 * meter, with its loudness values raised to the shared floor. Side B comes from one status
 * snapshot of the helper's shared section per call. The two reset natives take a side argument:
 * A's resets go through processor requests, B's are counter bumps in the shared section, and both
 * answer true either way.
 */
#include "plugin/editor/MeterNatives.h"

#include "plugin/editor/AtOnceNatives.h"
#include "plugin/editor/NativeAnswers.h"
#include "plugin/processor/DuoflectProcessor.h"
#include "shared/LoudnessFloor.h"
#include "shared/SharedField.h"

#include <algorithm>
#include <array>

namespace natives
{
namespace
{
// Reported as B's peak hold while the helper is not alive.
constexpr float absentPeakHoldDb = -100.0f;
// getSignalA answers true only when A's peak hold is above this; exactly -60 dB counts as no
// signal.
constexpr float signalThresholdDb = -60.0f;

// The meter holds its unmeasured value until it has a result; the page
// shows the floor.
double floored (float lufs)
{
    // Worked: a meter still holding a value below the floor reports the floor, while a reading
    // above it passes unchanged.
    return std::max (lufs, shared::loudnessFloorLufs);
}

juce::var aSpectrum (const meter::ReferenceMeter& meter)
{
    // Zero-filled first, then each band is copied from the meter in order before the array goes
    // out as numbers.
    std::array<float, shared::spectrumBandCount> bands {};
    for (int band = 0; band < shared::spectrumBandCount; ++band)
        bands[(std::size_t) band] = meter.spectrumDb (band);
    return makeNumberArray (bands);
}

bool meansB (const juce::Array<juce::var>& args)
{
    // Only a first argument of exactly "b" chooses B; a missing one reads as "a".
    return textArgument (args, 0, "a") == "b";
}
} // namespace

juce::var getMeterLevels (DuoflectProcessor& processor)
{
    const auto& a = processor.aDisplayMeter;
    const auto aPeakHoldDb = a.peakHoldDb();
    const auto aIntegrated = floored (a.integratedLufs());
    const auto aShortTerm = floored (a.shortTermLufs());
    const auto aMomentary = floored (a.momentaryLufs());
    const auto aBlocks = a.packetCount();

    // One snapshot serves every B field, so they all come from the same read; only the peak hold
    // is replaced when the helper is gone, and the other B values pass through as the snapshot
    // holds them.
    const auto b = processor.helperLink.readMeterSectionStatus();
    return makeObject ({ { "a", aPeakHoldDb },
                         { "aI", aIntegrated },
                         { "aS", aShortTerm },
                         { "aM", aMomentary },
                         { "b", b.helperAlive ? b.display.peakHoldDb : absentPeakHoldDb },
                         { "bAvailable", b.helperAlive },
                         { "bI", b.display.integratedLufs },
                         { "bS", b.display.shortTermLufs },
                         { "bM", b.display.momentaryLufs },
                         { "aBlocks", aBlocks },
                         { "bNorm", b.display.appliedGainDb },
                         { "bBlocks", b.packetCount() } });
}

juce::var getReferenceMeterA (DuoflectProcessor& processor)
{
    const auto& a = processor.aDisplayMeter;
    return makeObject ({ { "lufs", floored (a.integratedLufs()) },
                         { "shortTerm", floored (a.shortTermLufs()) },
                         { "momentary", floored (a.momentaryLufs()) },
                         { "blocks", a.packetCount() },
                         { "peak", a.packetPeak() },
                         { "prepared", a.prepared() },
                         { "build", buildStamp() },
                         { "spectrum", aSpectrum (a) } });
}

juce::var getReferenceMeterB (DuoflectProcessor& processor)
{
    // Unlike getMeterLevels, no B field is replaced here; available carries helperAlive and every
    // value is passed as read.
    const auto b = processor.helperLink.readMeterSectionStatus();
    return makeObject ({ { "available", b.helperAlive },
                         { "status", (int) b.helperStatus },
                         { "lufs", b.display.integratedLufs },
                         { "shortTerm", b.display.shortTermLufs },
                         { "momentary", b.display.momentaryLufs },
                         { "peak", b.display.packetPeak },
                         { "played", b.playedLufs() },
                         { "normalisedBy", b.display.appliedGainDb },
                         { "peakMax", b.display.maxPeak },
                         { "blocks", b.packetCount() },
                         { "spectrum", makeNumberArray (b.display.spectrumDb) } });
}

juce::var getSignalA (DuoflectProcessor& processor)
{
    return processor.aDisplayMeter.peakHoldDb() > signalThresholdDb;
}

juce::var resetIntegrated (DuoflectProcessor& processor, const juce::Array<juce::var>& args)
{
    // With B chosen but no section, nothing is reset and the answer is still true.
    if (! meansB (args))
        processor.requestALoudnessReset();
    else if (auto* section = processor.helperLink.section)
    {
        shared::lockedIncrement (section->integratedResetRequest);
        // Bumping B's resetCounter also leaves its loudness-centre readout invalid until resetEcho
        // catches up.
        shared::lockedIncrement (section->measurement.resetCounter);
    }
    return true;
}

juce::var resetSpectrum (DuoflectProcessor& processor, const juce::Array<juce::var>& args)
{
    if (! meansB (args))
        processor.requestASpectrumReset();
    else if (auto* section = processor.helperLink.section)
    {
        shared::lockedIncrement (section->spectrumResetRequest);
        // A spectrum reset on B also resets its integrated loudness, bumping the same two counters
        // resetIntegrated does.
        shared::lockedIncrement (section->integratedResetRequest);
        shared::lockedIncrement (section->measurement.resetCounter);
    }
    return true;
}
} // namespace natives

void addMeterNatives (NativeRegistry& registry)
{
    natives::addAtOnce (registry, "getMeterLevels", natives::getMeterLevels);
    natives::addAtOnce (registry, "getReferenceMeterA", natives::getReferenceMeterA);
    natives::addAtOnce (registry, "getReferenceMeterB", natives::getReferenceMeterB);
    natives::addAtOnce (registry, "getSignalA", natives::getSignalA);
    natives::addAtOnce (registry, "resetIntegrated", natives::resetIntegrated);
    natives::addAtOnce (registry, "resetSpectrum", natives::resetSpectrum);
}
