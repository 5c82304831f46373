#pragma once

#include "host/MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Loads a VST3 bundle the way a DAW does: the instance is created
// asynchronously while this thread runs the JUCE message loop.
namespace pluginhost
{
struct LoadResult
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error; // empty on success
};

// Must run on the message thread (the thread that initialised JUCE).
LoadResult loadPlugin (const juce::File& bundle, double sampleRate, int blockSize, int timeoutMs = 20000);

// Stereo in, stereo out, prepared for the rate and block size.
bool prepareStereo (juce::AudioPluginInstance& instance, double sampleRate, int blockSize);
} // namespace pluginhost
