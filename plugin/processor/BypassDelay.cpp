/*
 * Keeps one circular line per channel of maxDelayFrames + 1 samples. process writes each input
 * sample and, when asked, replaces it with the sample written `delay` frames earlier.
 */
#include "plugin/processor/BypassDelay.h"

#include <algorithm>

void BypassDelay::prepare (int numChannels, int maxDelayFrames)
{
    // The extra slot lets the full maxDelayFrames fit. Reading and writing share a slot only at
    // delay 0, where the sample just written is read back.
    lines.assign ((size_t) std::max (0, numChannels), std::vector<float> ((size_t) std::max (0, maxDelayFrames) + 1, 0.0f));
    writePosition = 0;
}

void BypassDelay::process (juce::AudioBuffer<float>& buffer, int numChannels, int delayFrames, bool replace) noexcept
{
    if (lines.empty())
        return;
    const auto length = (int) lines.front().size();
    const auto delay = std::clamp (delayFrames, 0, length - 1);
    const auto channels = std::min ({ numChannels, buffer.getNumChannels(), (int) lines.size() });
    const auto frames = buffer.getNumSamples();

    for (int c = 0; c < channels; ++c)
    {
        auto* line = lines[(size_t) c].data();
        const auto* input = buffer.getReadPointer (c);
        auto* output = replace ? buffer.getWritePointer (c) : nullptr;
        auto position = writePosition;
        for (int i = 0; i < frames; ++i)
        {
            line[position] = input[i];
            if (output != nullptr)
            {
                // Wraps backwards around the line: with length 5, position 1 and delay 3, it reads
                // slot 1 - 3 + 5 = 3.
                const auto readPosition = position >= delay ? position - delay : position - delay + length;
                output[i] = line[readPosition];
            }
            position = position + 1 == length ? 0 : position + 1;
        }
    }
    // Every channel starts from the same writePosition, so the shared position advances once per
    // block.
    writePosition = (writePosition + frames) % length;
}
