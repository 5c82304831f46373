#pragma once

#include <juce_core/juce_core.h>

class DuoflectProcessor;

// The loop and sync settings the page keeps in the processor's saved state,
// and the codec preview's controls. Message thread; each answers at once.
namespace natives
{
juce::var getLoopState (DuoflectProcessor& processor);
// (enabled, in, out, trackKey, [wholeTrack, sectionIn, sectionOut]); fewer than 4 store nothing.
juce::var setLoopState (DuoflectProcessor& processor, const juce::Array<juce::var>& args);

juce::var getSyncState (DuoflectProcessor& processor);
// (enabled, seconds, trackKey, source, duration); fewer than 5 store nothing.
juce::var setSyncState (DuoflectProcessor& processor, const juce::Array<juce::var>& args);

juce::var getPreviewState (DuoflectProcessor& processor);
// (name, value), exactly two: the preview status or a refusal message.
juce::var setPreviewControl (DuoflectProcessor& processor, const juce::Array<juce::var>& args);
} // namespace natives
