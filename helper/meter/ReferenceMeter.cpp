/*
 * Measures K-weighted loudness, sample peak and true peak for up to eight channels, and for a
 * measurement instance also keeps the loudness-centre bookkeeping published into a shared block.
 * Each buffer is cut into runs that stop at a 100 ms block boundary and at the segment size. Every
 * run is copied into per-channel lines behind the previous run's tail for the true-peak search,
 * then filtered and summed. Closing a block stores per-channel energies in a 30-block ring, from
 * which the 400 ms and 3 s windows and the gated integration are derived.
 */
#include "helper/meter/ReferenceMeter.h"

#include "shared/PublishedValues.h"
#include "shared/SharedField.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

namespace meter
{
namespace
{
// BS.1770 weights for L, R, C, LFE, Ls, Rs; 1.41 rather than the square root of 2.
double channelWeight (int channel)
{
    // Channel 3 adds nothing to the loudness sum; channels 6 and 7 fall through to weight 1.
    if (channel == 3)
        return 0.0;
    if (channel == 4 || channel == 5)
        return 1.41;
    return 1.0;
}

void raiseTo (std::atomic<float>& maximum, float value)
{
    // The maximum only moves upward; with one thread feeding the meter, a load followed by a store
    // needs no compare loop.
    if (maximum.load (std::memory_order_relaxed) < value)
        maximum.store (value, std::memory_order_release);
}
} // namespace

ReferenceMeter::ReferenceMeter() = default;

void ReferenceMeter::prepare (double sampleRate)
{
    rate = sampleRate;
    weighting = kWeightingFor (sampleRate);
    samplesPerBlock = samplesPer100Ms (sampleRate);
    resetBlocks();
    spectrum.prepare (sampleRate);
    resetLoudness();
    isPrepared = true;
}

void ReferenceMeter::prepareForMeasurement (double sampleRate)
{
    measureRate = sampleRate;
    prepare (sampleRate);
    // prepare already reset the blocks and the loudness; resetAll also clears the range histogram,
    // the measured time and the counters.
    resetAll();
    measuring = false;
}

void ReferenceMeter::processBlock (const juce::AudioBuffer<float>& buffer, bool withSpectrum)
{
    packetCounter.fetch_add (1, std::memory_order_relaxed);
    const float peak = measureSamples (buffer);
    updatePeakHold (peak, buffer.getNumSamples());
    if (withSpectrum)
        spectrum.update (buffer);
}

void ReferenceMeter::updatePeakHold (float packetPeak, int frames)
{
    packetPeakValue.store (packetPeak, std::memory_order_relaxed);
    if (maxSamplePeakValue.load (std::memory_order_relaxed) < packetPeak)
        maxSamplePeakValue.store (packetPeak, std::memory_order_relaxed);
    // The hold jumps straight to a higher packet peak; a packet peak equal to or below the hold
    // lets it decay.
    if (packetPeak > peakHold)
    {
        peakHold = packetPeak;
        peakHoldDbValue.store (linearToDb (peakHold), std::memory_order_relaxed);
    }
    else
    {
        decayPeakHold (frames);
    }
}

void ReferenceMeter::decayPeakHold (int frames)
{
    // Exponential fall with a 0.22 s time constant: 512 frames at 48 kHz multiply the hold by
    // exp(-512 / 10560) ≈ 0.953, about -0.42 dB, and a full second gives about -39.5 dB. A call
    // with zero frames still counts as one frame.
    peakHold *= static_cast<float> (std::exp (-std::max (frames, 1) / (rate * 0.22)));
    peakHoldDbValue.store (linearToDb (peakHold), std::memory_order_relaxed);
}

// K-weighting, block sums and true peak over the first 8 channels; returns the
// sample peak of the finite samples (0 for a buffer flagged as clear).
float ReferenceMeter::measureSamples (const juce::AudioBuffer<float>& buffer)
{
    // Cleared first, so an early return below leaves a packet true peak of 0.
    packetTruePeakValue.exchange (0.0f);
    const int frames = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (frames <= 0 || channels <= 0 || samplesPerBlock <= 0)
        return 0.0f;

    channelsInUse = std::min (channels, maxChannels);
    float samplePeak = 0.0f;
    float truePeak = 0.0f;
    for (int done = 0; done < frames;)
    {
        // sampleCounter is always below samplesPerBlock here, so each run is at least one frame
        // long and never crosses a block boundary; a block closes exactly at its last sample.
        const int run = std::min ({ frames - done, samplesPerBlock - sampleCounter, segmentFrames });
        samplePeak = std::max (samplePeak, fillLines (buffer, done, run));
        truePeak = std::max (truePeak, truePeakOfLines (run));
        kWeightLines (run);
        done += run;
        sampleCounter += run;
        if (sampleCounter >= samplesPerBlock)
        {
            sampleCounter = 0;
            closeBlock();
        }
    }
    packetTruePeakValue.store (truePeak, std::memory_order_release);
    raiseTo (maxTruePeakValue, truePeak);
    // A cleared buffer still feeds the filters and the true peak, but its reported sample peak is
    // 0.
    return buffer.hasBeenCleared() ? 0.0f : samplePeak;
}

// Copies each channel's run behind its last 7 samples, non-finite samples as 0.
float ReferenceMeter::fillLines (const juce::AudioBuffer<float>& buffer, int offset, int frames)
{
    float peak = 0.0f;
    for (int c = 0; c < channelsInUse; ++c)
    {
        auto& line = lines[static_cast<size_t> (c)];
        const auto& history = truePeakHistory[static_cast<size_t> (c)];
        // The oldest saved sample is dropped, leaving historyLead samples from the previous run
        // ahead of the new ones.
        std::copy (history.begin() + 1, history.end(), line.begin());
        const float* source = buffer.getReadPointer (c, offset);
        float* target = line.data() + historyLead;
        for (int i = 0; i < frames; ++i)
        {
            const float magnitude = std::fabs (source[i]);
            // Infinity and NaN both fail this test, so they are written as 0 and ignored for the
            // peak.
            const bool finite = magnitude <= FLT_MAX;
            target[i] = finite ? source[i] : 0.0f;
            peak = finite && magnitude > peak ? magnitude : peak;
        }
    }
    return peak;
}

float ReferenceMeter::truePeakOfLines (int frames)
{
    float peak = 0.0f;
    for (int c = 0; c < channelsInUse; ++c)
    {
        auto& line = lines[static_cast<size_t> (c)];
        peak = std::max (peak, largestTruePeak (line.data(), frames));
        auto& history = truePeakHistory[static_cast<size_t> (c)];
        // Because historyLead is truePeakTaps - 1, the truePeakTaps samples from index frames - 1
        // end exactly at the run's last sample; they seed the next run's lead.
        std::copy_n (line.begin() + frames - 1, truePeakTaps, history.begin());
    }
    return peak;
}

// Channels are filtered in pairs: two independent recursions run faster together.
template <int channelCount>
void ReferenceMeter::kWeight (int firstChannel, int frames)
{
    const float* input[channelCount];
    // Filter states and sums are worked on as local copies and written back once per run.
    ChannelFilters state[channelCount];
    double sum[channelCount];
    for (int k = 0; k < channelCount; ++k)
    {
        input[k] = lines[static_cast<size_t> (firstChannel + k)].data() + historyLead;
        state[k] = filterStates[static_cast<size_t> (firstChannel + k)];
        sum[k] = 0.0;
    }
    for (int i = 0; i < frames; ++i)
    {
        for (int k = 0; k < channelCount; ++k)
        {
            const double shelved = filterSample (weighting.preFilter, state[k].pre, static_cast<double> (input[k][i]));
            const double weighted = filterSample (weighting.rlbFilter, state[k].rlb, shelved);
            sum[k] += weighted * weighted;
        }
    }
    for (int k = 0; k < channelCount; ++k)
    {
        filterStates[static_cast<size_t> (firstChannel + k)] = state[k];
        channelSums[static_cast<size_t> (firstChannel + k)] += sum[k];
    }
}

void ReferenceMeter::kWeightLines (int frames)
{
    int c = 0;
    // Example: six channels run as the pairs 0-1, 2-3 and 4-5; a seventh channel adds a single
    // kWeight<1> call for channel 6.
    for (; c + 1 < channelsInUse; c += 2)
        kWeight<2> (c, frames);
    if (c < channelsInUse)
        kWeight<1> (c, frames);
}

void ReferenceMeter::closeBlock()
{
    for (int c = 0; c < channelsInUse; ++c)
    {
        blockEnergies[static_cast<size_t> (c)][static_cast<size_t> (ringIndex)] = channelSums[static_cast<size_t> (c)];
        channelSums[static_cast<size_t> (c)] = 0.0;
    }
    ringIndex = (ringIndex + 1) % blockRingSize;
    blocksFilled = std::min (blocksFilled + 1, blockRingSize);

    // ringIndex has already advanced, so the windows read below end with the block just stored.
    if (blocksFilled >= 4)
    {
        const double meanSquare = windowMeanSquare (4);
        const auto momentary = static_cast<float> (energyToLufs (meanSquare));
        momentaryLufsValue.exchange (momentary);
        integration.add (momentary, meanSquare);
        // Once the first 400 ms window exists, integrated loudness is recomputed from the
        // histogram at every block close.
        integratedLufsValue.store (integration.integratedLoudness (0.0f), std::memory_order_relaxed);
    }
    if (blocksFilled >= blockRingSize)
        shortTermLufsValue.exchange (static_cast<float> (energyToLufs (windowMeanSquare (blockRingSize))));
}

double ReferenceMeter::windowMeanSquare (int blocks) const
{
    double result = 0.0;
    for (int c = 0; c < channelsInUse; ++c)
    {
        double channelSum = 0.0;
        for (int back = 1; back <= blocks; ++back)
            channelSum += blockEnergies[static_cast<size_t> (c)][static_cast<size_t> ((ringIndex - back + blockRingSize) % blockRingSize)];
        // Each channel's sum becomes a mean square over blocks * samplesPerBlock samples before
        // its channel weight is applied.
        result += channelWeight (c) * channelSum / (static_cast<double> (samplesPerBlock) * blocks);
    }
    return result;
}

void ReferenceMeter::resetLoudness()
{
    maxSamplePeakValue.store (0.0f, std::memory_order_relaxed);
    maxTruePeakValue.store (0.0f, std::memory_order_relaxed);
    for (auto& history : truePeakHistory)
        history.fill (0.0f);
    integration.clear();
    integratedLufsValue.store (unmeasuredLufs, std::memory_order_relaxed);
    momentaryLufsValue.exchange (unmeasuredLufs);
    shortTermLufsValue.exchange (unmeasuredLufs);
}

void ReferenceMeter::resetBlocks()
{
    blocksFilled = 0;
    ringIndex = 0;
    sampleCounter = 0;
    for (auto& energies : blockEnergies)
        energies.fill (0.0);
    channelSums.fill (0.0);
    filterStates.fill ({});
    for (auto& history : truePeakHistory)
        history.fill (0.0f);
    momentaryLufsValue.exchange (unmeasuredLufs);
    shortTermLufsValue.exchange (unmeasuredLufs);
    packetTruePeakValue.exchange (0.0f);
}

void ReferenceMeter::resetAll()
{
    resetLoudness();
    resetBlocks();
    range.clear();
    seconds = 0.0;
    frameAccumulator = 0;
    lastCountedSecond = 0;
    unders = overs = clips = 0;
    underState = overState = clipState = false;
}

void ReferenceMeter::updateMeasurement (const juce::AudioBuffer<float>& buffer, shared::MeasurementBlock& block,
                                        bool measuringRequested, float gainDb, int64_t nowMs)
{
    // The reset request is taken even while stopped, so a reset still clears the values and
    // publishes them once.
    const bool resetHappened = takeResetRequest (block);
    const bool running = shared::loadShared (block.running) != 0;
    // Stopped with no new reset: only the measuring flag is written, and every other published
    // field keeps its last value.
    if (! resetHappened && ! running)
    {
        measuring = false;
        shared::exchangeShared<uint8_t> (block.measuring, 0);
        return;
    }

    const bool measuringNow = measuringRequested && running && shared::loadShared (block.playerPlaying) != 0;
    // Starting or stopping discards the partial blocks and the momentary and short-term values, so
    // no window mixes audio from both sides of a pause; the integration keeps its histogram.
    if (measuringNow != measuring)
        resetBlocks();
    measuring = measuringNow;
    shared::exchangeShared<uint8_t> (block.measuring, measuringNow ? 1 : 0);

    if (measuringNow)
        measurePacket (buffer, gainDb);

    publishMeasurement (block, measuringNow, gainDb, nowMs);

    // The histogram holds short-term values without gain; the gain is applied here, when the range
    // is computed.
    const auto loudnessRange = range.compute (gainDb);
    shared::exchangeShared (block.range, shared::publishable (loudnessRange.range, 0.0f, shared::loudestPublishedDb));
    shared::exchangeShared<uint8_t> (block.rangeReady, loudnessRange.ready ? 1 : 0);
}

// A new reset counter or a new target restarts the measurement; a target that
// is not a number counts as the default.
bool ReferenceMeter::takeResetRequest (shared::MeasurementBlock& block)
{
    const uint32_t counter = shared::loadShared (block.resetCounter);
    float target = shared::loadShared (block.target);
    if (! std::isfinite (target))
        target = defaultTarget;
    // The stored values start at counter 0 and the default target, so a block that still holds
    // those causes no reset on the first call.
    if (counter == lastResetCounter && target == lastTarget)
        return false;
    lastResetCounter = counter;
    lastTarget = target;
    resetAll();
    return true;
}

void ReferenceMeter::measurePacket (const juce::AudioBuffer<float>& buffer, float gainDb)
{
    processBlock (buffer, false);
    const int frames = buffer.getNumSamples();
    // Time advances at measureRate, set by prepareForMeasurement, not at a rate read from the
    // buffer.
    seconds += frames / measureRate;
    countClip (gainDb);
    checkTarget (frames, lastTarget, gainDb);
    sampleRange();
}

void ReferenceMeter::countClip (float gainDb)
{
    const float truePeakDb = linearToDb (packetTruePeak());
    // Counts rising edges only: packets whose true peak plus gain is above, above, below, above 0
    // dB count two clips, and a sustained overload counts once.
    const bool above = truePeakDb + gainDb > 0.0f;
    if (above && ! clipState)
        ++clips;
    clipState = above;
}

// Every 100 ms of measured audio: one edge-counted check of the momentary
// loudness against target +- 1 LU.
void ReferenceMeter::checkTarget (int frames, float target, float gainDb)
{
    frameAccumulator += frames;
    // At 48 kHz the period is 4800 frames: 512-frame packets trigger a check on the tenth packet
    // and carry over 320 frames. A packet spanning several periods still gives only one check.
    const auto period = static_cast<int> (measureRate * 0.1);
    if (frameAccumulator < period)
        return;
    frameAccumulator %= std::max (period, 1);

    const float momentary = loudnessWithGain (momentaryLufs(), gainDb);
    // Momentary loudness at or below the floor, such as silence, never counts as under. With the
    // default target of -14, under means below -15 LUFS and over means above -13.
    const bool under = momentary > loudnessFloorLufs && target - 1.0f > momentary;
    const bool over = momentary > target + 1.0f;
    if (under && ! underState)
        ++unders;
    if (over && ! overState)
        ++overs;
    underState = under;
    overState = over;
}

// Once per measured second the short-term loudness joins the range histogram.
void ReferenceMeter::sampleRange()
{
    const auto second = static_cast<int> (seconds);
    // Truncation puts the first value at 1 s; a packet that crosses several whole seconds adds
    // only one value.
    if (second <= lastCountedSecond)
        return;
    lastCountedSecond = second;
    range.add (shortTermLufs());
}

void ReferenceMeter::publishMeasurement (shared::MeasurementBlock& block, bool measuringNow, float gainDb, int64_t nowMs)
{
    shared::exchangeShared (block.resetEcho, lastResetCounter);
    shared::exchangeShared (block.updatedMs, nowMs);
    const auto loudness = [] (float lufs) { return shared::publishableDb (lufs, loudnessFloorLufs); };
    const auto peak = [] (float db) { return shared::publishableDb (db, peakFloorDb); };
    // With no gain, the stored integrated value is used, lifted to the floor; otherwise it is
    // recomputed from the histogram with the gain as offset.
    shared::exchangeShared (block.integrated, loudness (gainDb != 0.0f ? integratedLoudness (gainDb) : std::fmax (integratedLufs(), loudnessFloorLufs)));
    shared::exchangeShared (block.shortTerm, loudness (loudnessWithGain (shortTermLufs(), gainDb)));
    shared::exchangeShared (block.momentary, loudness (loudnessWithGain (momentaryLufs(), gainDb)));
    shared::exchangeShared (block.seconds, static_cast<float> (seconds));
    const float packetTrue = packetTruePeak();
    // The packet true peak is shown only while measuring and above zero; otherwise the peak floor
    // is published.
    shared::exchangeShared (block.truePeak, peak (measuringNow && packetTrue > 0.0f ? linearToDb (packetTrue) + gainDb : peakFloorDb));
    const float largest = std::max (maxSamplePeak(), maxTruePeak());
    // peakMax is the larger of the sample-peak and true-peak maxima, with the gain applied.
    shared::exchangeShared (block.peakMax, peak (largest > 0.0f ? linearToDb (largest) + gainDb : peakFloorDb));
    shared::exchangeShared (block.sampleMax, peak (maxSamplePeak() > 0.0f ? linearToDb (maxSamplePeak()) + gainDb : peakFloorDb));
    shared::exchangeShared (block.unders, unders);
    shared::exchangeShared (block.overs, overs);
    shared::exchangeShared (block.clips, clips);
}
} // namespace meter
