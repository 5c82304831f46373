#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Renders an audio file through a prepared plug-in instance, block by block,
// as a DAW's offline bounce does (the plug-in may take its time per block).
namespace pluginhost
{
struct RenderResult
{
    juce::String error; // empty on success
    juce::int64 frames = 0;
    double sampleRate = 0.0;
};

// The input's rate must be the rate the instance was prepared for; mono
// input feeds both channels. The output is a 32-bit float stereo WAV.
RenderResult renderFile (juce::AudioPluginInstance& instance, const juce::File& input, const juce::File& output,
                         int blockSize);

// Reads a whole audio file (WAV) into a buffer; false when it cannot.
bool readAudioFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate);

// Writes a 32-bit float WAV; false when it cannot.
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate);
} // namespace pluginhost
