/*
 * Builds the stereo-only processor: its parameter tree, the preview, the helper link, the
 * pass-through ring, the measurement and stereo-field sections, and the timer. The timer runs the
 * tick. A change of the A/B parameter reaches the switch through an async update, so its side
 * effects run on the message thread. switchToB changes the parameter with the listener silenced,
 * and the editor comes from the environment.
 */
#include "plugin/processor/DuoflectProcessor.h"

#include "shared/SectionInitialisers.h"

// Construction and the parameters, and the message thread's ways in: the
// tick, the A/B listener and the editor. The audio path, the preview controls
// and the saved state have files of their own.
namespace
{
std::unique_ptr<juce::AudioParameterFloat> gainParameter (const char* id, int versionHint, const char* name)
{
    // Range is -60 to +60 dB in 0.01 dB steps with a linear skew, default 0 dB. The version hint
    // becomes part of the parameter ID.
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
    // The listener and the timer start last, once every member they touch has been built.
    startTimer (timerPeriodMs);
}

DuoflectProcessor::~DuoflectProcessor()
{
    // Callbacks still on their way find the token false and do nothing.
    aliveToken->store (false);
    // Stopping the timer and cancelling the pending update keep the tick and the switch from
    // running from here on. The listener is removed while `parameters` still exists.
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
    // Every level starts at -100 dB, the same floor StreamingPreview uses for its peak.
    block = {};
    block.running = 1;
    block.playerPlaying = 1;
    block.target = -14.0f;
    block.integrated = block.shortTerm = block.momentary = -100.0f;
    block.truePeak = block.peakMax = block.sampleMax = -100.0f;
}

juce::AudioProcessorParameter* DuoflectProcessor::getBypassParameter() const
{
    // Only the Audio Unit wrapper is offered a bypass parameter; every other format gets null.
    return wrapperType == wrapperType_AudioUnit ? hostBypassParameter.get() : nullptr;
}

bool DuoflectProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Accepts only stereo in and stereo out, matching the buses declared in the constructor.
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
           && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

//==============================================================================
void DuoflectProcessor::timerCallback()
{
    tick.run();
}

// Any thread, the audio thread included: an atomic and a trigger only.
void DuoflectProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Several triggers before the update arrives merge into one handleAsyncUpdate, which acts on
    // the latest request.
    if (abSwitch.parameterChanged (parameterID, newValue))
        triggerAsyncUpdate();
}

void DuoflectProcessor::handleAsyncUpdate()
{
    abSwitch.handleUpdate();
}

void DuoflectProcessor::switchToB()
{
    // If the parameter is missing from the tree, nothing changes.
    auto* streamActive = parameters.getParameter ("streamActive");
    if (streamActive == nullptr)
        return;
    // Drops any update already queued, so it cannot act on an older request. bRequested already
    // says B for any later update, even though the silenced listener triggers none.
    cancelPendingUpdate();
    abSwitch.requestB();
    abSwitch.changeQuietly ([streamActive] { streamActive->setValueNotifyingHost (1.0f); });
}

void DuoflectProcessor::beginReferenceLoad (const juce::String& title, const juce::String& service)
{
    referenceLoad.beginReferenceLoad (title, service);
}

juce::AudioProcessorEditor* DuoflectProcessor::createEditor()
{
    return environment->makeEditor (*this);
}

bool DuoflectProcessor::hasEditor() const
{
    return environment->hasEditor();
}
