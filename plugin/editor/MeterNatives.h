#pragma once

#include <juce_core/juce_core.h>

class DuoflectProcessor;

// The natives through which the page reads and resets the level, loudness and
// spectrum meters of both sides: A from the processor's display meter, B from
// the reference-meter section the audio helper publishes. Message thread;
// each answers at once.
namespace natives
{
juce::var getMeterLevels (DuoflectProcessor& processor);
juce::var getReferenceMeterA (DuoflectProcessor& processor);
juce::var getReferenceMeterB (DuoflectProcessor& processor);
juce::var getSignalA (DuoflectProcessor& processor);

// side: the first argument as text, "a" without one; only exactly "b" means B.
juce::var resetIntegrated (DuoflectProcessor& processor, const juce::Array<juce::var>& args);
juce::var resetSpectrum (DuoflectProcessor& processor, const juce::Array<juce::var>& args);

// The build date and time, e.g. "Nov 30 2026 16:25:12".
juce::String buildStamp();
} // namespace natives
