#pragma once

#include <juce_core/juce_core.h>

class DuoflectProcessor;

// The sync point the page keeps in the processor's saved state, where B
// starts on a switch. Message thread; each answers at once.
namespace natives
{
juce::var getSyncState (DuoflectProcessor& processor);
// (enabled, seconds, trackKey, source, duration); fewer than 5 store nothing.
juce::var setSyncState (DuoflectProcessor& processor, const juce::Array<juce::var>& args);
} // namespace natives
