#include "plugin/processor/DuoflectProcessor.h"

#include "plugin/preview/PreviewPresets.h"
#include "plugin/preview/PreviewSettings.h"
#include "plugin/preview/PreviewStatus.h"
#include "plugin/processor/SavedState.h"
#include "shared/SectionInitialisers.h"
#include "shared/SharedField.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
const juce::Identifier paramTag ("PARAM");
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");
constexpr int minScratchFrames = 512;
constexpr int minRingBlockFrames = 16;
constexpr float fallbackCrossfadeStep = 1.0f / 1200.0f;
constexpr double playheadJumpBackSeconds = 0.05;

float decibelsToGain (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

std::unique_ptr<juce::AudioParameterFloat> gainParameter (const char* id, int versionHint, const char* name)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, versionHint }, name,
                                                        juce::NormalisableRange<float> (-60.0f, 60.0f, 0.01f, 1.0f), 0.0f,
                                                        juce::AudioParameterFloatAttributes().withLabel ("dB"));
}
} // namespace

DuoflectProcessor::DuoflectProcessor (std::shared_ptr<ProcessorEnvironment> environmentToUse)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      environment (std::move (environmentToUse)),
      parameters (*this, nullptr, "PARAMETERS", createParameterLayout()),
      streamingPreview (environment->aacTransformsFactory()),
      helperLink (*environment),
      passThroughRing (*environment),
      hostBypassParameter (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "hostBypass", 1 }, "Bypass", false)),
      streamActiveValue (parameters.getRawParameterValue ("streamActive")),
      gainDbValue (parameters.getRawParameterValue ("gainDb")),
      gainBDbValue (parameters.getRawParameterValue ("gainBDb"))
{
    initialiseMeasurementBlock (aMeasurement);
    shared::initialiseStereoFieldSection (aStereoField, shared::InitialisingSide::helper);
    parameters.addParameterListener ("streamActive", this);
    startTimer (timerPeriodMs);
}

DuoflectProcessor::~DuoflectProcessor()
{
    // Callbacks still on their way find the token false and do nothing.
    aliveToken->store (false);
    stopTimer();
    cancelPendingUpdate();
    parameters.removeParameterListener ("streamActive", this);
}

juce::AudioProcessorValueTreeState::ParameterLayout DuoflectProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "streamActive", 1 }, "A/B", false));
    layout.add (gainParameter ("gainDb", 1, "Gain"));
    layout.add (gainParameter ("gainBDb", 2, "B Gain"));
    return layout;
}

void DuoflectProcessor::initialiseMeasurementBlock (shared::MeasurementBlock& block)
{
    block = {};
    block.running = 1;
    block.playerPlaying = 1;
    block.target = -14.0f;
    block.integrated = block.shortTerm = block.momentary = -100.0f;
    block.truePeak = block.peakMax = block.sampleMax = -100.0f;
}

juce::AudioProcessorParameter* DuoflectProcessor::getBypassParameter() const
{
    return wrapperType == wrapperType_AudioUnit ? hostBypassParameter.get() : nullptr;
}

bool DuoflectProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
           && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

//==============================================================================
void DuoflectProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    aDisplayMeter.prepare (sampleRate);
    aMeasurementMeter.prepareForMeasurement (sampleRate);
    aStereoFieldAnalyser.prepare (sampleRate > 0.0 ? sampleRate : 44100.0);
    aHistoryStage.prepare (sampleRate, aHistory);
    justPrepared.store (true);

    passThroughRing.setHostRate (sampleRate);
    passThroughRing.setMaxBlockFrames (std::max (minRingBlockFrames, maximumExpectedSamplesPerBlock));
    const auto scratchFrames = (size_t) std::max (minScratchFrames, maximumExpectedSamplesPerBlock);
    bScratchLeft.assign (scratchFrames, 0.0f);
    bScratchRight.assign (scratchFrames, 0.0f);
    crossfadeStep = sampleRate > 0.0 ? (float) (1.0 / (crossfadeSeconds * sampleRate)) : fallbackCrossfadeStep;

    previewSampleRate.store (sampleRate);
    streamingPreview.prepare (sampleRate);
    bypassDelay.prepare (2, isPreviewSampleRateSupported (sampleRate) ? previewMonitoringDelayFrames (sampleRate) : 0);
    updatePreviewState();
}

void DuoflectProcessor::releaseResources()
{
    streamingPreview.release();
}

void DuoflectProcessor::updateLatency (bool active, double sampleRate)
{
    const auto latency = active ? previewMonitoringDelayFrames (sampleRate) : 0;
    reportedLatency.store (latency);
    // setLatencySamples tells the host itself.
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

//==============================================================================
bool DuoflectProcessor::isHostBypassedUnderAudioUnit() const
{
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
    bypassedBlockSeen.store (false);
    const auto now = environment->platform().clock().wallMillis();
    lastBlockStampMs.store (now);
    bypassDelay.process (buffer, getMainBusNumInputChannels(), reportedLatency.load(), false);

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
    const auto measuringRequested = ! isNonRealtime() && hostPlaying.load();
    aMeasurementMeter.updateMeasurement (buffer, aMeasurement, measuringRequested, 0.0f, now);
    if (buffer.getNumChannels() >= 2)
        aStereoFieldAnalyser.process (buffer.getReadPointer (0), buffer.getReadPointer (1), buffer.getNumSamples(),
                                      aStereoField);
}

void DuoflectProcessor::takeADisplayResets()
{
    const auto resets = pendingADisplayResets.exchange (0);
    if ((resets & spectrumReset) != 0)
        aDisplayMeter.resetSpectrum();
    if (resets != 0)
        aDisplayMeter.resetLoudness();
}

void DuoflectProcessor::requestALoudnessReset()
{
    pendingADisplayResets.fetch_or (loudnessReset);
}

void DuoflectProcessor::requestASpectrumReset()
{
    pendingADisplayResets.fetch_or (spectrumReset | loudnessReset);
}

void DuoflectProcessor::recordAHistory (const juce::AudioBuffer<float>& buffer)
{
    if (! aDisplayMeter.prepared())
        return;
    // History recorded under one preview setting is never mixed with another.
    const auto key = previewActive.load() ? previewPresetIndex.load() + 1 : 0;
    if (key != aHistoryKey)
    {
        aHistoryStage.reset (aHistory);
        aHistoryKey = key;
    }
    const auto measuring = isBSelected() && ! isNonRealtime();
    aHistoryStage.process (buffer.getArrayOfReadPointers(), std::min (2, buffer.getNumChannels()), buffer.getNumSamples(),
                           measuring, aHistory, environment->platform().clock().preciseFractionalMs());
}

void DuoflectProcessor::runPreview (juce::AudioBuffer<float>& buffer)
{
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
    buffer.applyGain (decibelsToGain (gainDbValue->load()));
}

void DuoflectProcessor::releaseReferenceOnA()
{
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
    if (isNonRealtime() || numChannels < 2 || ! passThroughRing.isEnabled())
    {
        if (bSelected && ! buffer.hasBeenCleared())
            buffer.clear();
        passThroughRing.read (nullptr, nullptr, 0, false, false);
        crossfadePosition = bSelected ? 1.0f : 0.0f;
        return;
    }

    if (bSelected)
        lastBSelectedMs = now;
    const auto keptOnA = referenceKeptOnA.load();
    const auto bPlaying = bSelected || keptOnA || now - lastBSelectedMs < bGraceMs;
    const auto bGain = decibelsToGain (gainBDbValue->load());

    const auto chunkFrames = (int) std::min (bScratchLeft.size(), bScratchRight.size());
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    for (int done = 0; chunkFrames > 0 && done < buffer.getNumSamples();)
    {
        const auto frames = std::min (chunkFrames, buffer.getNumSamples() - done);
        const auto wantAudio = bSelected || keptOnA || crossfadePosition > 0.0f;
        passThroughRing.read (bScratchLeft.data(), bScratchRight.data(), frames, wantAudio, bPlaying);
        crossfadeChunk (left + done, right + done, frames, bSelected ? 1.0f : 0.0f, bGain);
        done += frames;
    }

    if (bSelected)
        for (int channel = 2; channel < numChannels; ++channel)
            buffer.clear (channel, 0, buffer.getNumSamples());
}

void DuoflectProcessor::crossfadeChunk (float* left, float* right, int frames, float target, float bGain)
{
    const auto step = crossfadeStep;
    constexpr auto quarterTurn = std::numbers::pi_v<float> / 2.0f;

    for (int i = 0; i < frames; ++i)
    {
        crossfadePosition = crossfadePosition < target ? std::min (crossfadePosition + step, target)
                                                       : std::max (crossfadePosition - step, target);
        const auto a = std::cos (crossfadePosition * quarterTurn);
        const auto b = std::sin (crossfadePosition * quarterTurn) * bGain;
        left[i] = a * left[i] + b * bScratchLeft[(size_t) i];
        right[i] = a * right[i] + b * bScratchRight[(size_t) i];
    }
}

void DuoflectProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto now = environment->platform().clock().wallMillis();
    lastBlockStampMs.store (now);
    if (! isNonRealtime())
    {
        if (! bypassedBlockSeen.exchange (true))
            keepReadingUntilMs = referenceKeptOnA.load() || now - lastBSelectedMs < bGraceMs ? now + bypassedStampGraceMs : 0;
        passThroughRing.read (nullptr, nullptr, 0, false, passThroughRing.isEnabled() && now < keepReadingUntilMs);
        crossfadePosition = 0.0f;
    }

    const auto inputChannels = getMainBusNumInputChannels();
    for (int channel = inputChannels; channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
    // While the preview adds latency the host shifts our output back by it;
    // the bypassed signal must arrive equally late.
    bypassDelay.process (buffer, inputChannels, reportedLatency.load(), true);
}

//==============================================================================
void DuoflectProcessor::timerCallback()
{
    tick.run();
}

// Any thread, the audio thread included: an atomic and a trigger only.
void DuoflectProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (abSwitch.parameterChanged (parameterID, newValue))
        triggerAsyncUpdate();
}

void DuoflectProcessor::handleAsyncUpdate()
{
    abSwitch.handleUpdate();
}

void DuoflectProcessor::switchToB()
{
    auto* streamActive = parameters.getParameter ("streamActive");
    if (streamActive == nullptr)
        return;
    cancelPendingUpdate();
    abSwitch.bRequested.store (true);
    abSwitch.listenerSuppressed.store (true);
    streamActive->setValueNotifyingHost (1.0f);
    abSwitch.listenerSuppressed.store (false);
}

void DuoflectProcessor::beginReferenceLoad (const juce::String& title, const juce::String& service)
{
    referenceLoad.beginReferenceLoad (title, service);
}

// The prepare step (new rate) and the timer (new controls) both land here.
void DuoflectProcessor::updatePreviewState()
{
    const auto rate = previewSampleRate.load();
    const auto active = previewControls[PreviewControlId::enabled].get() > 0.5f && isPreviewSampleRateSupported (rate);
    const auto preset = ::previewPresetIndex (previewControls[PreviewControlId::preset].get());
    updateLatency (active, rate);
    previewPresetIndex.store (preset);
    previewActive.store (active);
}

//==============================================================================
void DuoflectProcessor::setPreviewControlValue (const juce::String& name, float value)
{
    if (auto* control = previewControls.find (name))
        control->setValue (value);
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

juce::var DuoflectProcessor::setPreviewControl (const juce::String& name, const juce::var& value)
{
    // The loudness the page shows as A's integrated value.
    const auto aIntegrated = std::max ((double) aDisplayMeter.integratedLufs(), -70.0);
    const auto refusal = applyPreviewControl (previewControls, name, value, previewSampleRate.load(), aIntegrated,
                                              [this] (const juce::String& control, float x) { setPreviewControlValue (control, x); });
    if (refusal.isNotEmpty())
        return previewErrorResult (refusal);
    return getPreviewStatus();
}

juce::var DuoflectProcessor::getPreviewStatus() const
{
    return makePreviewStatus (previewControls, streamingPreview, previewSampleRate.load());
}

juce::var DuoflectProcessor::getStateProperty (const juce::Identifier& name, const juce::var& defaultValue) const
{
    const juce::ScopedLock hold (statePropertyLock);
    return parameters.state.getProperty (name, defaultValue);
}

void DuoflectProcessor::setStateProperty (const juce::Identifier& name, const juce::var& value)
{
    const juce::ScopedLock hold (statePropertyLock);
    parameters.state.setProperty (name, value, nullptr);
}

void DuoflectProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree copy;
    {
        const juce::ScopedLock hold (statePropertyLock);
        copy = parameters.copyState();
    }

    for (const auto& control : previewControls)
    {
        auto child = copy.getChildWithProperty (idProperty, juce::String (control.name));
        if (! child.isValid())
        {
            child = juce::ValueTree (paramTag);
            child.setProperty (idProperty, juce::String (control.name), nullptr);
            copy.appendChild (child, nullptr);
        }
        child.setProperty (valueProperty, control.get(), nullptr);
    }

    if (const auto xml = copy.createXml())
        copyXmlToBinary (*xml, destData);
}

void DuoflectProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto restored = savedstate::read (data, sizeInBytes, parameters.state.getType());
    if (! restored.isValid())
        return;
    normaliseHostParameters (restored);
    for (auto& control : previewControls)
    {
        const auto child = restored.getChildWithProperty (idProperty, juce::String (control.name));
        const auto saved = child.getPropertyPointer (valueProperty);
        control.setValue (saved != nullptr ? (float) static_cast<double> (*saved) : control.defaultValue);
    }

    // Restoring a project saved on B must not start the music app.
    abSwitch.listenerSuppressed.store (true);
    {
        const juce::ScopedLock hold (statePropertyLock);
        parameters.replaceState (restored);
    }
    abSwitch.listenerSuppressed.store (false);
}

// Every saved host parameter value becomes the number the parameter will hold:
// finite (the default for anything else), in range and on its step. The tree
// then saves exactly what plays. JUCE binds a parameter to any child that
// carries its id, whatever the child's tag, so every such child is visited.
void DuoflectProcessor::normaliseHostParameters (juce::ValueTree& restored) const
{
    for (auto child : restored)
    {
        auto* parameter = child.hasProperty (idProperty) ? parameters.getParameter (child[idProperty].toString()) : nullptr;
        const auto* saved = parameter != nullptr ? child.getPropertyPointer (valueProperty) : nullptr;
        if (saved == nullptr)
            continue;
        const auto value = (float) *saved;
        const auto finite = std::isfinite (value) ? value : parameter->convertFrom0to1 (parameter->getDefaultValue());
        child.setProperty (valueProperty, parameter->convertFrom0to1 (parameter->convertTo0to1 (finite)), nullptr);
    }
}

juce::AudioProcessorEditor* DuoflectProcessor::createEditor()
{
    return environment->makeEditor (*this);
}

bool DuoflectProcessor::hasEditor() const
{
    return environment->hasEditor();
}
