#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// The codec preview's controls are not host parameters; a host reaches them
// through the plug-in's saved state (JUCE binary XML, one "PARAM" child per
// control), as a project reload would.
namespace pluginhost
{
// Hands the plug-in's own state (the root element) to `change`, then loads
// the changed state back, as a project reload would. False when the state is
// not in that form.
bool editSavedState (juce::AudioPluginInstance& instance, const std::function<void (juce::XmlElement&)>& change);

// Sets the "value" of the "PARAM" child with that id, adding the child when
// missing. False when the plug-in's state is not in that form.
bool setSavedControl (juce::AudioPluginInstance& instance, const juce::String& id, float value);

// The saved value of that control, or `fallback` when absent.
float savedControl (juce::AudioPluginInstance& instance, const juce::String& id, float fallback);
} // namespace pluginhost
