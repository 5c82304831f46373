#pragma once

#include "helper/ClientSection.h"
#include "helper/meter/MomentaryRingStage.h"
#include "helper/meter/ReferenceMeter.h"
#include "helper/meter/StereoFieldAnalyser.h"
#include "platform/LoopbackCapture.h"
#include "shared/ReferenceMeterSection.h"
#include "shared/RequestCounter.h"
#include "shared/StereoFieldSection.h"

#include <array>
#include <optional>
#include <vector>

namespace helper
{
// Measures B into the plug-in's reference-meter section: attach, serving and
// dormancy, the plug-in's reset requests, and per packet the display values,
// the loudness-centre block, the momentary history and the stereo field.
class ReferenceMeterClient : private ClientSection<shared::ReferenceMeterSection>::Hooks
{
public:
    ReferenceMeterClient (platform::Platform& platform, HelperLog& log, const LoopbackState& loopback);

    void attach (int64_t now) { section.attach (now); }
    void tick (int64_t now);
    void writeStatus (shared::HelperStatus status) { section.writeStatus (status); }
    bool served() const { return section.served(); }
    bool fresh() const { return section.fresh(); }
    // The plug-in's section while attached, else null.
    shared::ReferenceMeterSection* sectionView() const { return section.section(); }
    // The state named in the helper's exit line.
    const char* stateText() const;

    void applyResetRequests();
    // One capture packet in the given sample layout.
    void meterPacket (const platform::CapturePacket& packet, const SampleLayout& layout);

private:
    void reinitialise (shared::ReferenceMeterSection& view) override;
    void startServing (shared::ReferenceMeterSection& view, int64_t now) override;
    void becomeDormant (shared::ReferenceMeterSection&) override {}
    void leaveSection() override {}

    void openStereoFieldSection();
    void followStereoFieldSection();
    void prepareMeters (shared::ReferenceMeterSection& view);
    juce::AudioBuffer<float> channelView (int channels, uint32_t frames);
    void meterSilentPacket (shared::ReferenceMeterSection& view, int channels, uint32_t frames);
    void meterAudioPacket (shared::ReferenceMeterSection& view, const platform::CapturePacket& packet,
                           const SampleLayout& layout, int channels);
    void writeStatisticsWhenDue (uint32_t frames, int channels);
    void raiseNormalisingPeak (float packetPeak);
    float gainDb() const;
    void publishMeterValues (shared::ReferenceMeterSection& view, float offsetDb);

    platform::Platform& platform;
    HelperLog& log;
    const LoopbackState& loopback;
    ClientSection<shared::ReferenceMeterSection> section;
    shared::MappedSection<shared::StereoFieldSection> stereoField;

    meter::ReferenceMeter displayMeter;
    meter::ReferenceMeter measurementMeter;
    meter::MomentaryRingStage momentaryStage;
    meter::StereoFieldAnalyser stereoAnalyser;

    shared::RequestCounterReader<uint32_t> integratedResets;
    shared::RequestCounterReader<uint32_t> spectrumResets;

    float normalisingPeak = 0.0f;
    float normalisingGain = 1.0f;
    uint64_t measuredPackets = 0;
    uint64_t silentPackets = 0;
    float peakSinceReport = 0.0f;
    std::optional<int64_t> lastStatisticsMs;

    // Per-channel scratch, grown to the largest packet seen and then reused.
    std::array<std::vector<float>, meter::ReferenceMeter::maxChannels> channels;
    std::array<float*, meter::ReferenceMeter::maxChannels> channelPointers {};
};
} // namespace helper
