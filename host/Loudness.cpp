/*
 * Feeds the whole buffer to the reference meter in chunks of 4800 frames, each a view over the
 * buffer's own channels from its start frame. For example, 10000 frames go in as 4800, 4800 and
 * 400.
 */
#include "host/Loudness.h"

#include "helper/meter/ReferenceMeter.h"

namespace pluginhost
{
float integratedLoudness (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    constexpr int chunkFrames = 4800;
    meter::ReferenceMeter meter;
    meter.prepare (sampleRate);
    for (int start = 0; start < audio.getNumSamples(); start += chunkFrames)
    {
        const auto n = std::min (chunkFrames, audio.getNumSamples() - start);
        juce::AudioBuffer<float> chunk (const_cast<float* const*> (audio.getArrayOfReadPointers()), audio.getNumChannels(), start, n);
        meter.processBlock (chunk, false);
    }
    return meter.integratedLoudness (0.0f);
}
} // namespace pluginhost
