#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

namespace pluginhost
{
// Plays a prepared plug-in in real time as a DAW's audio thread would: the
// source, looped, goes through it one block per block's worth of time, so
// its meters move while its editor shows.
class RealtimePlayback
{
public:
    RealtimePlayback (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& source, double sampleRate, int blockSize);
    ~RealtimePlayback();

private:
    void run();
    void fillBlock (juce::AudioBuffer<float>& block);

    juce::AudioProcessor& plugin;
    const juce::AudioBuffer<float>& mix;
    const double rate;
    const int frames;
    int position = 0;
    std::atomic<bool> stopRequested { false };
    std::thread thread;
};
} // namespace pluginhost
