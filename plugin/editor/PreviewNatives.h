#pragma once

#include <juce_core/juce_core.h>

class DuoflectProcessor;

// The codec preview's status and controls. Message thread; each answers at once.
namespace natives
{
juce::var getPreviewState (DuoflectProcessor& processor);
// (name, value), exactly two: the preview status or a refusal message.
juce::var setPreviewControl (DuoflectProcessor& processor, const juce::Array<juce::var>& args);
} // namespace natives
