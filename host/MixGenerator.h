#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A short stereo test mix for the demo: a bass line, a chord pad, a hi-hat
// of filtered noise and a kick, with a fixed seed so every run is the same.
namespace pluginhost
{
juce::AudioBuffer<float> generateMix (double sampleRate, double seconds);
} // namespace pluginhost
