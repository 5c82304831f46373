/*
 * Meters audio packets into the reference meter section while that section is served. The section
 * client calls back into this class: reinitialise prepares a section, and startServing opens the
 * stereo-field section and prepares the meters at the loopback mix rate. meterPacket sends silent
 * packets and packets with audio down separate paths. The audio path raises a normalising gain
 * from the largest finite peak seen. That gain, in dB, is the offset applied to every value
 * publishMeterValues writes and is handed to the measurement meter.
 */
#include "helper/ReferenceMeterClient.h"

#include "shared/ClientAttach.h"
#include "shared/DisplayPublish.h"
#include "shared/LoudnessFloor.h"
#include "shared/MomentaryHistory.h"
#include "shared/SectionInitialisers.h"
#include "shared/SectionOpeners.h"
#include "shared/SharedField.h"

#include <algorithm>
#include <cmath>

namespace helper
{
namespace
{
// Below a peak of 0.01 the gain stays at 1. largestGain caps it at 100, which is +40 dB.
constexpr float normalisingThreshold = 0.01f;
constexpr float largestGain = 100.0f;
constexpr float gainFloorDb = -100.0f;
constexpr float spectrumFloorDb = -80.0f;
// A report is written once more than 59999 ms have passed on the whole-second clock, so about once
// a minute.
constexpr int64_t statisticsIntervalMs = 59999;

const ClientIdentity<shared::ReferenceMeterSection> referenceMeterIdentity {
    shared::attachExistingReferenceMeter, shared::referenceMeterVersion, "[duoflect] ", "Duo Flect",
    "section magic/version no longer ours"
};
} // namespace

ReferenceMeterClient::ReferenceMeterClient (platform::Platform& platformToUse, HelperLog& logToUse,
                                            const LoopbackState& loopbackState)
    : platform (platformToUse),
      log (logToUse),
      loopback (loopbackState),
      section (platformToUse, logToUse, loopbackState, referenceMeterIdentity, *this)
{
}

const char* ReferenceMeterClient::stateText() const
{
    if (! section.attached())
        return "no section";
    return section.served() ? "live" : "dormant";
}

void ReferenceMeterClient::tick (int64_t now)
{
    section.tick (now);
    followStereoFieldSection();
}

void ReferenceMeterClient::openStereoFieldSection()
{
    if (auto fresh = shared::openStereoFieldSection (platform.sections(), shared::InitialisingSide::helper))
        stereoField = std::move (fresh);
}

// A stereo-field section whose file was deleted, replaced or cut short is
// opened anew under its name, where the plug-in asks for and reads pictures.
void ReferenceMeterClient::followStereoFieldSection()
{
    // Only a section that is open but broken is reopened here. With none open, startServing opens
    // it.
    if (stereoField && ! stereoField.isIntact())
        openStereoFieldSection();
}

void ReferenceMeterClient::reinitialise (shared::ReferenceMeterSection& view)
{
    shared::initialiseReferenceMeterSection (view);
}

void ReferenceMeterClient::startServing (shared::ReferenceMeterSection& view, int64_t)
{
    if (! stereoField)
        openStereoFieldSection();
    prepareMeters (view);
}

void ReferenceMeterClient::prepareMeters (shared::ReferenceMeterSection& view)
{
    const double rate = loopback.mixRate;
    displayMeter.prepare (rate);
    measurementMeter.prepareForMeasurement (rate);
    momentaryStage.prepare (rate, shared::historyOf (view));
    normalisingPeak = 0.0f;
    normalisingGain = 1.0f;
    stereoAnalyser.prepare (rate);
    // Counters already in the section then ask for one reset of each kind.
    integratedResets.remember (0);
    spectrumResets.remember (0);
}

void ReferenceMeterClient::applyResetRequests()
{
    auto* view = section.section();
    if (view == nullptr || ! section.served())
        return;
    // takeChange reports a changed request counter once. The normalising gain returns to 1 with
    // the integrated reset.
    if (integratedResets.takeChange (view->integratedResetRequest))
    {
        displayMeter.resetLoudness();
        displayMeter.resetBlocks();
        normalisingPeak = 0.0f;
        normalisingGain = 1.0f;
        log.line ("[duoflect] integrated measurement reset on request");
    }
    if (spectrumResets.takeChange (view->spectrumResetRequest))
    {
        displayMeter.resetSpectrum();
        log.line ("[duoflect] spectrum average reset on request");
    }
}

juce::AudioBuffer<float> ReferenceMeterClient::channelView (int channelCount, uint32_t frames)
{
    // Buffers only grow, so a larger packet reallocates once. The AudioBuffer wraps the pointers
    // and copies nothing.
    for (int channel = 0; channel < channelCount; ++channel)
    {
        auto& samples = channels[static_cast<std::size_t> (channel)];
        if (samples.size() < frames)
            samples.resize (frames);
        channelPointers[static_cast<std::size_t> (channel)] = samples.data();
    }
    return juce::AudioBuffer<float> (channelPointers.data(), channelCount, static_cast<int> (frames));
}

void ReferenceMeterClient::meterPacket (const platform::CapturePacket& packet, const SampleLayout& layout)
{
    auto* view = section.section();
    if (view == nullptr || ! section.served() || packet.frames == 0 || layout.channels <= 0)
        return;
    // Channels beyond the meter's maximum are never read.
    const int channelCount = std::min (layout.channels, meter::ReferenceMeter::maxChannels);
    if (packet.silent || packet.data == nullptr)
        meterSilentPacket (*view, channelCount, packet.frames);
    else
        meterAudioPacket (*view, packet, layout, channelCount);
}

void ReferenceMeterClient::meterSilentPacket (shared::ReferenceMeterSection& view, int channelCount, uint32_t frames)
{
    // A silent packet goes through the measurement as zeros. It clears the momentary history and
    // decays the peak hold by its frames, but leaves the normalising gain as it is.
    ++silentPackets;
    auto buffer = channelView (channelCount, frames);
    buffer.clear();
    const float offsetDb = gainDb();
    measurementMeter.updateMeasurement (buffer, view.measurement, shared::loadShared (view.referenceActive) != 0,
                                        offsetDb, platform.clock().wallMillis());
    momentaryStage.reset (shared::historyOf (view));
    displayMeter.decayPeakHold (static_cast<int> (frames));
    publishMeterValues (view, offsetDb);
}

void ReferenceMeterClient::meterAudioPacket (shared::ReferenceMeterSection& view, const platform::CapturePacket& packet,
                                             const SampleLayout& layout, int channelCount)
{
    auto buffer = channelView (channelCount, packet.frames);
    float packetPeak = 0.0f;
    bool peakFinite = true;
    for (int channel = 0; channel < channelCount; ++channel)
    {
        float* samples = channelPointers[static_cast<std::size_t> (channel)];
        readChannel (packet.data, packet.frames, channel, layout, samples);
        const float channelPeak = largestMagnitude (samples, packet.frames);
        // A packet with a NaN or infinite sample is still metered, but it cannot raise the
        // normalising peak.
        peakFinite = peakFinite && std::isfinite (channelPeak);
        packetPeak = std::fmax (packetPeak, channelPeak);
    }
    ++measuredPackets;
    peakSinceReport = std::fmax (peakSinceReport, packetPeak);
    // Runs on audio packets only, so reports pause while only silent packets arrive.
    writeStatisticsWhenDue (packet.frames, channelCount);

    const bool active = shared::loadShared (view.referenceActive) != 0;
    momentaryStage.process (channelPointers.data(), channelCount, static_cast<int> (packet.frames), active,
                            shared::historyOf (view), platform.clock().preciseFractionalMs());
    // While the reference is inactive, only the measurement is fed. The display, the published
    // values and the stereo field stay as they were.
    if (! active)
    {
        measurementMeter.updateMeasurement (buffer, view.measurement, false, gainDb(), platform.clock().wallMillis());
        return;
    }
    if (peakFinite)
        raiseNormalisingPeak (packetPeak);
    const float offsetDb = gainDb();
    measurementMeter.updateMeasurement (buffer, view.measurement, true, offsetDb, platform.clock().wallMillis());
    displayMeter.processBlock (buffer, true);
    publishMeterValues (view, offsetDb);
    if (stereoField && channelCount > 1)
        stereoAnalyser.process (channelPointers[0], channelPointers[1], static_cast<int> (packet.frames), *stereoField);
}

void ReferenceMeterClient::writeStatisticsWhenDue (uint32_t frames, int channelCount)
{
    const int64_t now = platform.clock().wholeSecondMs();
    // With no report yet, the first audio packet writes one at once.
    if (lastStatisticsMs && now - *lastStatisticsMs <= statisticsIntervalMs)
        return;
    log.line ("[duoflect] audio: %llu measured packets, %llu silent skipped, %d frames, %d ch, peak since last "
              "report %.6f | applied %+.2f dB",
              static_cast<unsigned long long> (measuredPackets), static_cast<unsigned long long> (silentPackets),
              static_cast<int> (frames), channelCount, static_cast<double> (peakSinceReport),
              static_cast<double> (gainDb()));
    lastStatisticsMs = now;
    peakSinceReport = 0.0f;
}

void ReferenceMeterClient::raiseNormalisingPeak (float packetPeak)
{
    normalisingPeak = std::max (normalisingPeak, packetPeak);
    // The peak only rises until a reset, so the gain only falls. Example: a peak of 0.5 gives a
    // gain of 2, or +6.02 dB. A peak of 0.005 is under the threshold and gives 1.
    normalisingGain = normalisingPeak > normalisingThreshold ? std::min (1.0f / normalisingPeak, largestGain) : 1.0f;
}

float ReferenceMeterClient::gainDb() const
{
    // The negated test also catches NaN, which a plain comparison would let through to log10.
    if (! (normalisingGain > 0.0f))
        return gainFloorDb;
    return std::max (20.0f * std::log10 (normalisingGain), gainFloorDb);
}

void ReferenceMeterClient::publishMeterValues (shared::ReferenceMeterSection& view, float offsetDb)
{
    // The floor stands for no gain at all and gives 0. Example: +6.02 dB gives a linear gain of
    // 2.0.
    const float linearGain = offsetDb > gainFloorDb ? std::pow (10.0f, offsetDb * 0.05f) : 0.0f;
    shared::DisplayValues values;
    values.integratedLufs = displayMeter.integratedLoudness (offsetDb);
    values.shortTermLufs = shared::loudnessWithGain (displayMeter.shortTermLufs(), offsetDb);
    values.momentaryLufs = shared::loudnessWithGain (displayMeter.momentaryLufs(), offsetDb);
    values.packetPeak = displayMeter.packetPeak() * linearGain;
    values.maxPeak = displayMeter.maxSamplePeak() * linearGain;
    values.peakHoldDb = std::max (displayMeter.peakHoldDb() + offsetDb, gainFloorDb);
    values.packetCount = displayMeter.packetCount();
    values.appliedGainDb = offsetDb;
    for (int band = 0; band < shared::spectrumBandCount; ++band)
    {
        const float level = displayMeter.spectrumDb (band);
        // Bands at or below -80 dB stay at the floor instead of being raised by the offset.
        values.spectrumDb[band] = level > spectrumFloorDb ? level + offsetDb : spectrumFloorDb;
    }
    shared::publishDisplay (view, values, platform.clock().wholeSecondMs());
}
} // namespace helper
