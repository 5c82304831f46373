/*
 * Loads a whole audio file into one float buffer, pushes it through a plug-in block by block into
 * a stereo buffer, and writes the result as a 32-bit float WAV. The rate readAudioFile reports is
 * the one the caller prepares the plug-in for and hands back to writeWav. Each call builds and
 * drops its own format objects, so no state is shared between calls.
 */
#include "host/OfflineRender.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace pluginhost
{
bool readAudioFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // An empty file is refused, so a true result holds at least one sample. Lengths past int's
    // range are refused because AudioBuffer sizes and reader->read take int counts.
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > std::numeric_limits<int>::max())
        return false;
    buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    sampleRate = reader->sampleRate;
    return reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    // Deleting first matters because createOutputStream appends to an existing file instead of
    // truncating it.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    // 32 bits per sample is IEEE float in JUCE's WAV writer.
    const std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

juce::AudioBuffer<float> renderOffline (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& source,
                                        int blockSize)
{
    const auto frames = source.getNumSamples();
    juce::AudioBuffer<float> rendered (2, frames);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    instance.setNonRealtime (true);
    for (int start = 0; start < frames; start += blockSize)
    {
        // The last block takes the remainder: 1000 frames at blockSize 512 give blocks of 512 and
        // 488.
        const auto n = std::min (blockSize, frames - start);
        // avoidReallocating keeps the full-size storage, so the short tail block needs no
        // allocation while the plug-in still sees its real length.
        block.setSize (2, n, false, false, true);
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom (channel, 0, source, std::min (channel, source.getNumChannels() - 1), start, n);
        instance.processBlock (block, midi);
        for (int channel = 0; channel < 2; ++channel)
            rendered.copyFrom (channel, start, block, channel, 0, n);
    }
    return rendered;
}
} // namespace pluginhost
