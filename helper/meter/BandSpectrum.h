#pragma once

#include "shared/ReferenceMeterSection.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

namespace meter
{
// 28 logarithmic bands from 20 Hz to 20 kHz of the first two channels, from
// 2048-point frames without overlap, averaged over about 7 s with the newest
// frames weighing most. Frames quieter than about -70 dBFS leave it as it is.
class BandSpectrum
{
public:
    static constexpr int bandCount = shared::spectrumBandCount;
    static constexpr int fftOrder = 11;
    static constexpr int frameSize = 1 << fftOrder;
    static constexpr int binCount = frameSize / 2 + 1;
    static constexpr float floorDb = -80.0f;

    BandSpectrum();
    BandSpectrum (const BandSpectrum&) = delete;
    BandSpectrum& operator= (const BandSpectrum&) = delete;

    void prepare (double sampleRate);
    void update (const juce::AudioBuffer<float>& buffer);
    // Forgets the average: every band reads the floor until the next loud frame.
    void reset();

    // Band level in dB, at least -80 (0 before the first prepare). Any thread.
    float bandDb (int band) const { return spectrumDb[static_cast<size_t> (band)].load (std::memory_order_relaxed); }
    int historySize() const { return static_cast<int> (history.size()); }

private:
    using Row = std::array<double, bandCount>;

    void analyseFrame();
    bool frameIsAudible() const;
    void computeBinPower();
    void writeRow();
    void publishWeightedMean();

    juce::dsp::FFT fft { fftOrder };
    std::vector<float> window; // JUCE's normalised Hann window, as a table
    std::array<std::vector<float>, 2> frames;
    int framePosition = 0;
    int spectrumChannels = 1;
    // Both channels go through one complex transform: channel 0 as the real
    // part, channel 1 as the imaginary part.
    std::vector<juce::dsp::Complex<float>> packed;
    std::vector<juce::dsp::Complex<float>> transformed;
    std::vector<float> binPower;
    std::array<std::atomic<float>, bandCount> spectrumDb {};
    std::vector<Row> history;
    size_t historyWriteIndex = 0;
    size_t historyCount = 0;

    // First bin and one past the last bin of each band, fixed by the rate.
    std::array<int, bandCount> bandStart {};
    std::array<int, bandCount> bandEnd {};
};
} // namespace meter
