#pragma once

#include "plugin/preview/PreviewControls.h"
#include "plugin/preview/StreamingPreview.h"

#include <juce_core/juce_core.h>

// The status object the page polls: the controls and the runner's health.
// `sampleRate` is the processor's current rate.
juce::var makePreviewStatus (const PreviewControls& controls, const StreamingPreview& preview, double sampleRate);

// An object with the single property "message".
juce::var previewErrorResult (const juce::String& message);
