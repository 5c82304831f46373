#pragma once

#include "helper/meter/BandSpectrum.h"
#include "helper/meter/GatedLoudnessHistogram.h"
#include "helper/meter/KWeighting.h"
#include "helper/meter/LoudnessMath.h"
#include "helper/meter/LoudnessRangeHistogram.h"
#include "helper/meter/TruePeak.h"
#include "shared/ReferenceMeterSection.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace meter
{
// Loudness (K-weighted, 400 ms momentary, 3 s short-term, gated integrated
// from a histogram), sample peak with a decaying hold, 4x true peak, the band
// spectrum, and for a measurement instance the loudness-centre counters and
// loudness range. One thread feeds it; the values below may be read from
// another thread while it runs.
class ReferenceMeter
{
public:
    static constexpr int maxChannels = 8;
    static constexpr int blockRingSize = 30; // 100 ms blocks: 3 s

    ReferenceMeter();
    ReferenceMeter (const ReferenceMeter&) = delete;
    ReferenceMeter& operator= (const ReferenceMeter&) = delete;

    // Filters, block size and buffers for the rate; ends with resetLoudness.
    void prepare (double sampleRate);
    // A measurement instance: measure rate and prepare for the rate, resetAll, not measuring.
    void prepareForMeasurement (double sampleRate);

    // One buffer of any length; up to 8 channels are measured, the first two feed the spectrum.
    void processBlock (const juce::AudioBuffer<float>& buffer, bool withSpectrum);

    // The loudness-centre step: follows the block's requests and writes every
    // field the meter owns, each with an atomic exchange. nowMs is
    // juce::Time::currentTimeMillis.
    void updateMeasurement (const juce::AudioBuffer<float>& buffer, shared::MeasurementBlock& block,
                            bool measuringRequested, float gainDb, int64_t nowMs);

    float integratedLoudness (float offsetDb) { return integration.integratedLoudness (offsetDb); }
    // Channel-weighted mean square of the last n closed blocks.
    double windowMeanSquare (int blocks) const;

    void resetLoudness();
    void resetBlocks();
    void resetAll();
    void resetSpectrum() { spectrum.reset(); }
    // Lets the peak hold fall as if `frames` frames of silence had passed.
    void decayPeakHold (int frames);

    float integratedLufs() const { return integratedLufsValue.load (std::memory_order_relaxed); }
    float shortTermLufs() const { return shortTermLufsValue.load (std::memory_order_acquire); }
    float momentaryLufs() const { return momentaryLufsValue.load (std::memory_order_acquire); }
    int32_t packetCount() const { return packetCounter.load (std::memory_order_relaxed); }
    float packetPeak() const { return packetPeakValue.load (std::memory_order_relaxed); }
    float maxSamplePeak() const { return maxSamplePeakValue.load (std::memory_order_relaxed); }
    float packetTruePeak() const { return packetTruePeakValue.load (std::memory_order_acquire); }
    float maxTruePeak() const { return maxTruePeakValue.load (std::memory_order_relaxed); }
    float peakHoldDb() const { return peakHoldDbValue.load (std::memory_order_relaxed); }
    float spectrumDb (int band) const { return spectrum.bandDb (band); }
    int spectrumHistorySize() const { return spectrum.historySize(); }
    double sampleRate() const { return rate; }
    int blockSize() const { return samplesPerBlock; }
    bool prepared() const { return isPrepared; }
    double measuredSeconds() const { return seconds; }

private:
    static constexpr int segmentFrames = 512;
    static constexpr float defaultTarget = -14.0f;
    static constexpr int historyLead = truePeakTaps - 1;

    float measureSamples (const juce::AudioBuffer<float>& buffer);
    float fillLines (const juce::AudioBuffer<float>& buffer, int offset, int frames);
    float truePeakOfLines (int frames);
    template <int channelCount>
    void kWeight (int firstChannel, int frames);
    void kWeightLines (int frames);
    void closeBlock();
    void updatePeakHold (float packetPeak, int frames);

    bool takeResetRequest (shared::MeasurementBlock& block);
    void measurePacket (const juce::AudioBuffer<float>& buffer, float gainDb);
    void countClip (float gainDb);
    void checkTarget (int frames, float target, float gainDb);
    void sampleRange();
    void publishMeasurement (shared::MeasurementBlock& block, bool measuringNow, float gainDb, int64_t nowMs);

    double rate = 44100.0;
    KWeighting weighting;
    struct ChannelFilters
    {
        BiquadState pre, rlb;
    };
    std::array<ChannelFilters, maxChannels> filterStates {};
    int samplesPerBlock = 1;
    int sampleCounter = 0;
    int blocksFilled = 0;
    int ringIndex = 0;
    int channelsInUse = 2;
    std::array<double, maxChannels> channelSums {};
    std::array<std::array<double, blockRingSize>, maxChannels> blockEnergies {};
    GatedLoudnessHistogram integration;
    std::atomic<float> integratedLufsValue { unmeasuredLufs };
    std::atomic<float> shortTermLufsValue { unmeasuredLufs };
    std::atomic<float> momentaryLufsValue { unmeasuredLufs };
    std::atomic<int32_t> packetCounter { 0 };
    std::atomic<float> packetPeakValue { 0.0f };
    std::atomic<float> maxSamplePeakValue { 0.0f };
    std::array<std::array<float, truePeakTaps>, maxChannels> truePeakHistory {};
    std::atomic<float> maxTruePeakValue { 0.0f };
    std::atomic<float> packetTruePeakValue { 0.0f };
    std::atomic<float> peakHoldDbValue { -100.0f };
    float peakHold = 0.0f;
    bool isPrepared = false;

    BandSpectrum spectrum;

    // Measurement state.
    LoudnessRangeHistogram range;
    double measureRate = 48000.0;
    double seconds = 0.0;
    int frameAccumulator = 0;
    int lastCountedSecond = 0;
    uint32_t lastResetCounter = 0;
    uint32_t unders = 0, overs = 0, clips = 0;
    bool measuring = false;
    bool underState = false, overState = false, clipState = false;
    float lastTarget = defaultTarget;

    // Per channel: the 7 samples before the segment, then the segment, all finite.
    std::array<std::array<float, historyLead + segmentFrames + truePeakReadAhead>, maxChannels> lines {};
};
} // namespace meter
