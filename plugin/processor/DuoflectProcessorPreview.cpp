#include "plugin/processor/DuoflectProcessor.h"

#include "plugin/preview/PreviewPresets.h"
#include "plugin/preview/PreviewSettings.h"
#include "plugin/preview/PreviewStatus.h"
#include "shared/LoudnessFloor.h"

// The codec preview's controls as the page and the host see them, and the
// latency they imply.

void DuoflectProcessor::updateLatency (bool active, double sampleRate)
{
    const auto latency = active ? previewMonitoringDelayFrames (sampleRate) : 0;
    reportedLatency.store (latency);
    // setLatencySamples tells the host itself.
    if (latency != getLatencySamples())
        setLatencySamples (latency);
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

void DuoflectProcessor::setPreviewControlValue (const juce::String& name, float value)
{
    if (auto* control = previewControls.find (name))
        control->setValue (value);
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

juce::var DuoflectProcessor::setPreviewControl (const juce::String& name, const juce::var& value)
{
    // The loudness the page shows as A's integrated value.
    const auto aIntegrated = (double) std::fmax (aDisplayMeter.integratedLufs(), shared::loudnessFloorLufs);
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
