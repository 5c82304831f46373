#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

namespace pluginhost
{
// Plays a prepared plug-in in real time as a DAW's audio thread would: the
// source, looped, goes through it one block per block's worth of time, under
// a play head that reports the transport playing, so its meters move and
// measure while its editor shows.
class RealtimePlayback
{
public:
    RealtimePlayback (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& source, double sampleRate, int blockSize);
    ~RealtimePlayback();

private:
    // The transport as a playing DAW reports it: running, at the samples played so far.
    class PlayingHead : public juce::AudioPlayHead
    {
    public:
        explicit PlayingHead (double sampleRate) : rate (sampleRate) {}
        juce::Optional<PositionInfo> getPosition() const override;
        void advance (int frames) { samplesPlayed += frames; }

    private:
        const double rate;
        juce::int64 samplesPlayed = 0; // audio thread only
    };

    void run();
    void fillBlock (juce::AudioBuffer<float>& block);

    juce::AudioProcessor& plugin;
    PlayingHead playHead;
    const juce::AudioBuffer<float>& mix;
    const double rate;
    const int frames;
    int position = 0;
    std::atomic<bool> stopRequested { false };
    std::thread thread;
};
} // namespace pluginhost
