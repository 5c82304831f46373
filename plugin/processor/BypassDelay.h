#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Delays the input channels by the latency the plug-in reports, so that a
// bypassed block lines up with what the host compensates for. It hears every
// block, processed or bypassed, so entering bypass plays on without a gap.
class BypassDelay
{
public:
    // Message or setup thread: room for `maxDelayFrames` per channel.
    void prepare (int numChannels, int maxDelayFrames);

    // Audio thread: stores the first channels of `buffer`; with `replace`,
    // they are replaced by the samples from `delayFrames` ago.
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int delayFrames, bool replace) noexcept;

private:
    std::vector<std::vector<float>> lines;
    int writePosition = 0;
};
