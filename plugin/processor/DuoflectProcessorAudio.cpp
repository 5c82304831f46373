/*
 * Runs the host's audio callback. Each normal block reads the playhead, then meters A, passes it
 * through the codec preview, records it into history and applies A's gain. Only after that is B
 * pulled from the pass-through ring in scratch-sized chunks and crossfaded in with its own gain. A
 * host bypass under Audio Unit takes a separate path: it keeps the ring's reading state, snaps the
 * crossfade to A and runs the bypass delay. prepareToPlay must run first, since it sizes the
 * scratch buffers and sets the rates the stages use. Display resets requested from other threads
 * are gathered as bit flags and taken at the start of metering.
 */
#include "plugin/processor/DuoflectProcessor.h"

#include "plugin/preview/PreviewPresets.h"
#include "plugin/preview/PreviewSettings.h"
#include "shared/SharedField.h"

#include <algorithm>
#include <cmath>

// The host's audio path: A metered, previewed and gained, B read from the
// audio ring and crossfaded in, and the bypassed path.
namespace
{
// Floor on the B scratch buffers, so a host reporting a tiny or zero maximum block still gets 512
// frames and mixB's chunk loop always advances.
constexpr int minScratchFrames = 512;
// Floor on the ring's block size, for the same reason.
constexpr int minRingBlockFrames = 16;
// While playing, a playhead that moves back by more than this is treated as a restart and resets
// A's loudness; smaller backward steps do not.
constexpr double playheadJumpBackSeconds = 0.05;

// Decibels to linear amplitude: 0 dB gives 1, -6 dB about 0.501, +20 dB gives 10.
float decibelsToGain (float db)
{
    return std::pow (10.0f, db / 20.0f);
}
} // namespace

void DuoflectProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    aDisplayMeter.prepare (sampleRate);
    aMeasurementMeter.prepareForMeasurement (sampleRate);
    // Only the stereo analyser gets a 44.1 kHz fallback for a non-positive rate; the meters and
    // the ring receive the host's rate as given.
    aStereoFieldAnalyser.prepare (sampleRate > 0.0 ? sampleRate : 44100.0);
    aHistoryStage.prepare (sampleRate, aHistory);
    justPrepared.store (true);

    passThroughRing.setHostRate (sampleRate);
    passThroughRing.setMaxBlockFrames (std::max (minRingBlockFrames, maximumExpectedSamplesPerBlock));
    // The scratch buffers hold the larger of the host's maximum block and 512 frames.
    const auto scratchFrames = (size_t) std::max (minScratchFrames, maximumExpectedSamplesPerBlock);
    bScratchLeft.assign (scratchFrames, 0.0f);
    bScratchRight.assign (scratchFrames, 0.0f);
    crossfade.prepare (sampleRate);

    // The rate is stored before updatePreviewState, which reads it back to decide whether the
    // preview is active and what latency to report.
    previewSampleRate.store (sampleRate);
    streamingPreview.prepare (sampleRate);
    // The delay line gets the preview's monitoring delay only at rates the preview supports, and
    // zero otherwise, matching what updateLatency reports.
    bypassDelay.prepare (2, isPreviewSampleRateSupported (sampleRate) ? previewMonitoringDelayFrames (sampleRate) : 0);
    updatePreviewState();
}

void DuoflectProcessor::releaseResources()
{
    streamingPreview.release();
}

bool DuoflectProcessor::isHostBypassedUnderAudioUnit() const
{
    // Only the Audio Unit wrapper's bypass parameter diverts processBlock; a null parameter counts
    // as not bypassed.
    return wrapperType == wrapperType_AudioUnit && hostBypassParameter != nullptr && hostBypassParameter->get();
}

void DuoflectProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (isHostBypassedUnderAudioUnit())
    {
        processBlockBypassed (buffer, midi);
        return;
    }

    const juce::ScopedNoDenormals noDenormals;
    // Clearing this makes the next bypassed block open a fresh grace window.
    bypassedBlockSeen.store (false);
    const auto now = environment->platform().clock().wallMillis();
    lastBlockStampMs.store (now);
    bypassDelay.process (buffer, getMainBusNumInputChannels(), reportedLatency.load(), false);

    // Order matters. The playhead is read first so that hostPlaying and any loudness reset apply
    // to this block's metering. History is recorded after the preview, so it holds the previewed
    // signal. A's gain comes after metering and history, so neither sees it. B is mixed last, over
    // the gained A.
    readPlayHead();
    meterA (buffer, now);
    runPreview (buffer);
    recordAHistory (buffer);
    applyAGain (buffer);
    releaseReferenceOnA();
    mixB (buffer, now);
}

void DuoflectProcessor::readPlayHead()
{
    // With no playhead or no position, the host reads as stopped.
    hostPlaying.store (false);
    auto playing = false;
    auto seconds = 0.0;
    if (auto* playHead = getPlayHead())
    {
        if (const auto position = playHead->getPosition())
        {
            playing = position->getIsPlaying();
            seconds = position->getTimeInSeconds().orFallback (0.0);
            hostPlaying.store (playing);
        }
    }
    // Starting playback, or jumping back, resets A's loudness. For example, from 10.00 s to 9.90 s
    // is below 9.95 and resets, while 9.97 s does not.
    if (playing && (! wasPlaying || seconds < lastPlayheadSeconds - playheadJumpBackSeconds))
        aDisplayMeter.resetLoudness();
    wasPlaying = playing;
    lastPlayheadSeconds = seconds;
}

void DuoflectProcessor::meterA (const juce::AudioBuffer<float>& buffer, juce::int64 now)
{
    if (! aDisplayMeter.prepared())
        return;
    takeADisplayResets();
    aDisplayMeter.processBlock (buffer, true);
    // Measurement runs only in realtime while the host is playing.
    const auto measuringRequested = ! isNonRealtime() && hostPlaying.load();
    aMeasurementMeter.updateMeasurement (buffer, aMeasurement, measuringRequested, 0.0f, now);
    // The stereo analyser needs two channels, and mono blocks skip it.
    if (buffer.getNumChannels() >= 2)
        aStereoFieldAnalyser.process (buffer.getReadPointer (0), buffer.getReadPointer (1), buffer.getNumSamples(),
                                      aStereoField);
}

void DuoflectProcessor::takeADisplayResets()
{
    // exchange takes every pending flag at once, so a request made during this block is kept for
    // the next block rather than lost. Any flag resets loudness; spectrumReset also resets the
    // spectrum.
    const auto resets = pendingADisplayResets.exchange (0);
    if ((resets & spectrumReset) != 0)
        aDisplayMeter.resetSpectrum();
    if (resets != 0)
        aDisplayMeter.resetLoudness();
}

void DuoflectProcessor::requestALoudnessReset()
{
    // fetch_or merges repeated requests into the pending set.
    pendingADisplayResets.fetch_or (loudnessReset);
}

void DuoflectProcessor::requestASpectrumReset()
{
    // A spectrum reset always carries a loudness reset with it.
    pendingADisplayResets.fetch_or (spectrumReset | loudnessReset);
}

void DuoflectProcessor::recordAHistory (const juce::AudioBuffer<float>& buffer)
{
    if (! aDisplayMeter.prepared())
        return;
    // History recorded under one preview setting is never mixed with another.
    const auto key = previewActive.load() ? previewPresetIndex.load() + 1 : 0;
    // The key is 0 with the preview off, and the preset index plus one with it on. For example,
    // preset 2 gives 3, so changing either clears the history.
    if (key != aHistoryKey)
    {
        aHistoryStage.reset (aHistory);
        aHistoryKey = key;
    }
    // History is marked as measuring only while B is selected in realtime.
    const auto measuring = isBSelected() && ! isNonRealtime();
    aHistoryStage.process (buffer.getArrayOfReadPointers(), std::min (2, buffer.getNumChannels()), buffer.getNumSamples(),
                           measuring, aHistory, environment->platform().clock().preciseFractionalMs());
}

void DuoflectProcessor::runPreview (juce::AudioBuffer<float>& buffer)
{
    // The preview needs a stereo block and a running worker; otherwise A passes unchanged.
    if (buffer.getNumChannels() < 2 || ! streamingPreview.hasWorker())
        return;
    const auto& preset = previewPresets[(size_t) previewPresetIndex.load()];
    PreviewSettings settings;
    settings.enabled = previewActive.load();
    settings.original = preset.lossless;
    settings.bitrate = preset.bitrate;
    settings.codec = preset.codec;
    settings.delayFrames = previewMonitoringDelayFrames (previewSampleRate.load());
    streamingPreview.process (buffer.getWritePointer (0), buffer.getWritePointer (1), buffer.getNumSamples(), settings,
                              isNonRealtime());
}

void DuoflectProcessor::applyAGain (juce::AudioBuffer<float>& buffer)
{
    // The gain applies to every channel of A.
    buffer.applyGain (decibelsToGain (gainDbValue->load()));
}

void DuoflectProcessor::releaseReferenceOnA()
{
    // While A is heard and the reference is not kept on A, the shared referenceActive flag is
    // cleared. It is written only when currently set, and endRead is paired with beginRead even
    // when the section is null.
    if (isBSelected() || referenceKeptOnA.load())
        return;
    auto& meterSection = helperLink.audioSection;
    if (auto* section = meterSection.beginRead(); section != nullptr && shared::loadShared (section->referenceActive) != 0)
        shared::storeShared (section->referenceActive, 0u);
    meterSection.endRead();
}

void DuoflectProcessor::mixB (juce::AudioBuffer<float>& buffer, juce::int64 now)
{
    const auto bSelected = isBSelected();
    const auto numChannels = buffer.getNumChannels();
    // Offline, on mono buffers or with the ring disabled, B cannot be mixed, so a B selection
    // yields silence. The ring is still read with zero frames, and the crossfade snaps to its end.
    if (isNonRealtime() || numChannels < 2 || ! passThroughRing.isEnabled())
    {
        if (bSelected && ! buffer.hasBeenCleared())
            buffer.clear();
        passThroughRing.read (nullptr, nullptr, 0, false, false);
        crossfade.jumpTo (bSelected ? 1.0f : 0.0f);
        return;
    }

    if (bSelected)
        lastBSelectedMs = now;
    const auto keptOnA = referenceKeptOnA.load();
    const auto bPlaying = bSelected || keptOnA || now - lastBSelectedMs < bGraceMs;
    const auto bGain = decibelsToGain (gainBDbValue->load());

    // Blocks longer than the scratch buffers are mixed in chunks. For example, with 512 frames of
    // scratch, a 1200-frame block runs as 512, 512 and 176.
    const auto chunkFrames = (int) std::min (bScratchLeft.size(), bScratchRight.size());
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    for (int done = 0; chunkFrames > 0 && done < buffer.getNumSamples();)
    {
        const auto frames = std::min (chunkFrames, buffer.getNumSamples() - done);
        // This is recomputed per chunk because the fade position moves inside a chunk. Once a fade
        // back to A reaches 0, the ring is read without audio.
        const auto wantAudio = bSelected || keptOnA || crossfade.position() > 0.0f;
        passThroughRing.read (bScratchLeft.data(), bScratchRight.data(), frames, wantAudio, bPlaying);
        crossfade.process (left + done, right + done, bScratchLeft.data(), bScratchRight.data(), frames, bSelected ? 1.0f : 0.0f,
                           bGain);
        done += frames;
    }

    // Only the first two channels are crossfaded, so on B the rest are silenced rather than left
    // carrying A.
    if (bSelected)
        for (int channel = 2; channel < numChannels; ++channel)
            buffer.clear (channel, 0, buffer.getNumSamples());
}

void DuoflectProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto now = environment->platform().clock().wallMillis();
    lastBlockStampMs.store (now);
    if (! isNonRealtime())
    {
        // The first bypassed block after a normal one sets the window. If the reference is kept on
        // A or B was recent, reading continues until now plus bypassedStampGraceMs; otherwise the
        // window is 0 and reading stops at once.
        if (! bypassedBlockSeen.exchange (true))
            keepReadingUntilMs = referenceKeptOnA.load() || now - lastBSelectedMs < bGraceMs ? now + bypassedStampGraceMs : 0;
        passThroughRing.read (nullptr, nullptr, 0, false, passThroughRing.isEnabled() && now < keepReadingUntilMs);
        crossfade.jumpTo (0.0f);
    }

    const auto inputChannels = getMainBusNumInputChannels();
    // Output channels with no matching input are cleared.
    for (int channel = inputChannels; channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
    // While the preview adds latency the host shifts our output back by it;
    // the bypassed signal must arrive equally late.
    bypassDelay.process (buffer, inputChannels, reportedLatency.load(), true);
}
