#pragma once

#include <juce_core/juce_core.h>

class DuoflectProcessor;

// Pass-through and its keep-playing option, switched from the page's
// settings; both switches are shared by every instance in the host process.
namespace natives
{
// ([command, value]): "set" or "keep" with a flag changes that switch and its
// settings file; then the switches and the audio ring's status, at once.
juce::var passThrough (DuoflectProcessor& processor, const juce::Array<juce::var>& args);
} // namespace natives
