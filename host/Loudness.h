#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace pluginhost
{
// Gated integrated loudness in LUFS, measured with the project's meter engine.
float integratedLoudness (const juce::AudioBuffer<float>& audio, double sampleRate);
} // namespace pluginhost
