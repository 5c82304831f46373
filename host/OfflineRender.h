#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Renders audio through a prepared plug-in instance, block by block, as a
// DAW's offline bounce does (the plug-in may take its time per block).
namespace pluginhost
{
// The source's rate must be the rate the instance was prepared for; a mono
// source feeds both channels. Returns the stereo output, as long as the source.
juce::AudioBuffer<float> renderOffline (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& source,
                                        int blockSize);

// Reads a whole audio file (WAV) into a buffer; false when it cannot.
bool readAudioFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate);

// Writes a 32-bit float WAV; false when it cannot.
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate);
} // namespace pluginhost
