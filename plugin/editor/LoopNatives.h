#pragma once

#include <juce_core/juce_core.h>

class DuoflectProcessor;

// The loop the page keeps in the processor's saved state, which the
// processor's loop engine follows. Message thread; each answers at once.
namespace natives
{
juce::var getLoopState (DuoflectProcessor& processor);
// (enabled, in, out, trackKey, [wholeTrack, sectionIn, sectionOut]); fewer than 4 store nothing.
juce::var setLoopState (DuoflectProcessor& processor, const juce::Array<juce::var>& args);
} // namespace natives
