/*
 * Builds the preview's status and error results as juce::var objects. Control values are read from
 * PreviewControls and then thresholded or truncated. They are combined with the atomics
 * StreamingPreview exposes and with a latency derived from the sample rate.
 */
#include "plugin/preview/PreviewStatus.h"

#include "plugin/preview/PreviewPresets.h"

namespace
{
bool isOn (const PreviewControls& controls, PreviewControlId id)
{
    // Any value above one half counts as on.
    return controls[id].get() > 0.5f;
}

int truncated (const PreviewControls& controls, PreviewControlId id)
{
    // The cast truncates toward zero, e.g. 2.9 becomes 2.
    return (int) controls[id].get();
}
} // namespace

juce::var makePreviewStatus (const PreviewControls& controls, const StreamingPreview& preview, double sampleRate)
{
    const int preset = previewPresetIndex (controls[PreviewControlId::preset].get());
    // E.g. 96000 Hz gives 24576 / 96000 * 1000 = 256 ms; a rate of zero or below reports 0 instead
    // of dividing by zero.
    const double latencyMs = sampleRate > 0.0 ? previewMonitoringDelayFrames (sampleRate) / sampleRate * 1000.0 : 0.0;

    auto status = juce::DynamicObject::Ptr (new juce::DynamicObject());
    status->setProperty ("supported", isPreviewSampleRateSupported (sampleRate));
    status->setProperty ("enabled", isOn (controls, PreviewControlId::enabled));
    status->setProperty ("original", isOn (controls, PreviewControlId::original));
    status->setProperty ("match", isOn (controls, PreviewControlId::match));
    status->setProperty ("quality", truncated (controls, PreviewControlId::quality));
    status->setProperty ("preset", preset);
    // The index is clamped to the table's range, so this lookup stays in bounds for any control
    // value.
    status->setProperty ("presetDetail", juce::String (previewPresets[(std::size_t) preset].detail));
    status->setProperty ("normalisationMeasured", false);
    status->setProperty ("target", truncated (controls, PreviewControlId::target));
    status->setProperty ("normaliseDb", (double) preview.normaliseDb.load());
    status->setProperty ("ready", preview.ready.load());
    status->setProperty ("error", (int) preview.error.load());
    status->setProperty ("underruns", (int) preview.underruns.load());
    status->setProperty ("peakDb", (double) preview.peakDb.load());
    status->setProperty ("matchDb", (double) preview.matchDb.load());
    status->setProperty ("cpu", (double) preview.cpu.load());
    status->setProperty ("latencyMs", latencyMs);
    // The var takes its own reference to the object, so the object outlives the local pointer.
    return juce::var (status.get());
}

juce::var previewErrorResult (const juce::String& message)
{
    auto result = juce::DynamicObject::Ptr (new juce::DynamicObject());
    result->setProperty ("message", message);
    return juce::var (result.get());
}
