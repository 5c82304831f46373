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
    // A transport that plays from the start: the time moves with the samples
    // handed to the plug-in, as a DAW's play head does while it plays.
    class PlayingPlayHead final : public juce::AudioPlayHead
    {
    public:
        explicit PlayingPlayHead (double sampleRate);
        juce::Optional<PositionInfo> getPosition() const override;
        void advance (int samples);

    private:
        const double rate;
        std::atomic<juce::int64> played { 0 };
    };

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
    PlayingPlayHead playHead;
    std::atomic<bool> stopRequested { false };
    std::thread thread;
};
} // namespace pluginhost
