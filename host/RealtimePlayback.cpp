/*
 * Runs a plug-in on its own thread at the wall-clock pace of audio, looping the source through it
 * one block per period while a play head reports the samples played. The constructor sets the play
 * head before starting the thread. The destructor stops and joins the thread before clearing the
 * head, so the head stays set for every processBlock.
 */
#include "host/RealtimePlayback.h"

#include <chrono>

namespace pluginhost
{
RealtimePlayback::RealtimePlayback (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& source,
                                    double sampleRate, int blockSize)
    : plugin (processor), playHead (sampleRate), mix (source), rate (sampleRate), frames (blockSize)
{
    plugin.setPlayHead (&playHead);
    thread = std::thread ([this] { run(); });
}

RealtimePlayback::~RealtimePlayback()
{
    stopRequested = true;
    thread.join();
    plugin.setPlayHead (nullptr);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> RealtimePlayback::PlayingHead::getPosition() const
{
    PositionInfo position;
    position.setIsPlaying (true);
    position.setTimeInSamples (samplesPlayed);
    position.setTimeInSeconds ((double) samplesPlayed / rate);
    return position;
}

void RealtimePlayback::fillBlock (juce::AudioBuffer<float>& block)
{
    for (int done = 0; done < frames;)
    {
        // Copies up to the end of the source, then wraps. For example, with 1000 source frames,
        // position 800 and 512 frames, 200 are copied, position becomes 0, then 312 more follow.
        const auto count = std::min (frames - done, mix.getNumSamples() - position);
        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            block.copyFrom (channel, done, mix, std::min (channel, mix.getNumChannels() - 1), position, count);
        done += count;
        position = (position + count) % mix.getNumSamples();
    }
}

void RealtimePlayback::run()
{
    juce::AudioBuffer<float> block (2, frames);
    juce::MidiBuffer midi;
    const auto period = std::chrono::duration<double> (frames / rate);
    auto due = std::chrono::steady_clock::now();
    while (! stopRequested)
    {
        fillBlock (block);
        plugin.processBlock (block, midi);
        playHead.advance (frames);
        // Deadlines advance from the start time rather than from now, so time spent in
        // processBlock does not accumulate as drift; a late block is followed at once by the next.
        due += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
        std::this_thread::sleep_until (due);
    }
}
} // namespace pluginhost
