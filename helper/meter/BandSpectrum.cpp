/*
 * update copies the first two channels into 2048-sample frames. Each full frame that is loud
 * enough is windowed, transformed and summed into one history row of per-band mean power. The
 * weighted mean of all rows is then published as dB in atomics that any thread may read. prepare
 * has to run before update: until it does, the frames are empty and update does nothing.
 */
#include "helper/meter/BandSpectrum.h"

#include <algorithm>
#include <cmath>

namespace meter
{
namespace
{
constexpr double silenceRms = 0.000316; // about -70 dBFS
constexpr double historySeconds = 7.0;

// Band edge e (0..28) in Hz, formed in single precision: 20 * 1000^(e/28).
float bandEdgeHz (int edge)
{
    // Edge 0 is 20 Hz and edge bandCount is 20 * 1000 = 20000 Hz; each step between them
    // multiplies the frequency by the same factor.
    return 20.0f * std::pow (1000.0f, static_cast<float> (edge) / static_cast<float> (BandSpectrum::bandCount));
}

float squaredMagnitude (const juce::dsp::Complex<float>& z)
{
    return z.real() * z.real() + z.imag() * z.imag();
}

int binAtOrBelow (int edge, double sampleRate)
{
    // The bin is trunc(frequency * 2048 / rate), clamped to 0..1024. At 48000 Hz the 20 kHz edge
    // gives 853.3, so bin 853.
    const float scaled = bandEdgeHz (edge) * static_cast<float> (BandSpectrum::frameSize);
    const double bin = std::trunc (static_cast<double> (scaled) / sampleRate);
    return static_cast<int> (std::clamp (bin, 0.0, static_cast<double> (BandSpectrum::binCount - 1)));
}
} // namespace

BandSpectrum::BandSpectrum()
    : window (static_cast<size_t> (frameSize), 1.0f)
{
    // window starts as all ones, so multiplying it by the normalised Hann table leaves the table
    // itself in window.
    juce::dsp::WindowingFunction<float> hann (static_cast<size_t> (frameSize), juce::dsp::WindowingFunction<float>::hann, true, 0.0f);
    hann.multiplyWithWindowingTable (window.data(), window.size());
    // Stores 0 dB rather than the floor, so bandDb reads 0 until prepare runs.
    for (auto& band : spectrumDb)
        band.store (0.0f, std::memory_order_relaxed);
}

void BandSpectrum::prepare (double sampleRate)
{
    for (auto& frame : frames)
        frame.assign (static_cast<size_t> (frameSize), 0.0f);
    framePosition = 0;
    packed.assign (static_cast<size_t> (frameSize), {});
    transformed.assign (static_cast<size_t> (frameSize), {});
    binPower.assign (static_cast<size_t> (binCount), 0.0f);

    // At 48000 Hz this is round(48000 * 7 / 2048) = 164 rows; very low rates still get one row.
    const auto rows = std::max (1.0, std::round (sampleRate * historySeconds / frameSize));
    history.assign (static_cast<size_t> (rows), Row {});
    historyWriteIndex = 0;
    historyCount = 0;

    for (int band = 0; band < bandCount; ++band)
    {
        const int lo = binAtOrBelow (band, sampleRate);
        const int hi = binAtOrBelow (band + 1, sampleRate);
        bandStart[static_cast<size_t> (band)] = lo;
        // A band that is too narrow to reach its next bin still covers bin lo, so the divisor in
        // writeRow is never zero.
        bandEnd[static_cast<size_t> (band)] = hi >= lo + 1 ? std::min (hi, binCount - 1) : lo + 1;
    }
    // Ends with reset, so every band reads the floor and the new history counts as empty.
    reset();
}

void BandSpectrum::reset()
{
    historyCount = 0;
    for (auto& band : spectrumDb)
        band.store (floorDb, std::memory_order_relaxed);
}

void BandSpectrum::update (const juce::AudioBuffer<float>& buffer)
{
    const int channels = buffer.getNumChannels();
    if (channels < 1 || frames[0].empty())
        return;
    spectrumChannels = std::min (channels, 2);

    const int total = buffer.getNumSamples();
    for (int done = 0; done < total;)
    {
        // The frame position carries over between calls. With 2000 samples already held and a
        // 512-sample buffer, 48 samples finish a frame, it is analysed, and 464 start the next
        // one.
        const int run = std::min (total - done, frameSize - framePosition);
        for (int c = 0; c < spectrumChannels; ++c)
            std::copy_n (buffer.getReadPointer (c, done), run, frames[static_cast<size_t> (c)].data() + framePosition);
        framePosition += run;
        done += run;
        if (framePosition == frameSize)
        {
            framePosition = 0;
            analyseFrame();
        }
    }
}

void BandSpectrum::analyseFrame()
{
    // A quiet frame is dropped completely, so the history and the published levels stay as they
    // were.
    if (! frameIsAudible())
        return;
    computeBinPower();
    writeRow();
    publishWeightedMean();
}

bool BandSpectrum::frameIsAudible() const
{
    double sumOfSquares = 0.0;
    for (int c = 0; c < spectrumChannels; ++c)
        for (float x : frames[static_cast<size_t> (c)])
            sumOfSquares += static_cast<double> (x) * x;
    // One RMS over both channels together is compared with the -70 dBFS threshold.
    const double rms = std::sqrt (sumOfSquares / (spectrumChannels * static_cast<double> (frameSize)));
    return std::isfinite (rms) && rms >= silenceRms;
}

// Summed squared magnitudes of the channels' unscaled transforms. For
// z = x0 + j x1, |X0[k]|^2 + |X1[k]|^2 = (|Z[k]|^2 + |Z[N - k]|^2) / 2.
void BandSpectrum::computeBinPower()
{
    const float* first = frames[0].data();
    const float* second = spectrumChannels > 1 ? frames[1].data() : nullptr;
    for (size_t n = 0; n < packed.size(); ++n)
        packed[n] = { first[n] * window[n], second != nullptr ? second[n] * window[n] : 0.0f };
    fft.perform (packed.data(), transformed.data(), false);

    for (size_t k = 0; k < binPower.size(); ++k)
    {
        const auto& up = transformed[k];
        // For k = 0 the mirror index wraps to 0 as well, and the formula gives |Z[0]|^2.
        const auto& down = transformed[(packed.size() - k) % packed.size()];
        binPower[k] = (squaredMagnitude (up) + squaredMagnitude (down)) * 0.5f;
    }
}

void BandSpectrum::writeRow()
{
    // After reset, writing starts again at slot 0; older rows are left in place but are never
    // read, because historyCount limits the reading.
    if (historyCount == 0)
        historyWriteIndex = 0;
    Row& row = history[historyWriteIndex];
    for (int band = 0; band < bandCount; ++band)
    {
        const int lo = bandStart[static_cast<size_t> (band)];
        const int end = bandEnd[static_cast<size_t> (band)];
        double sum = 0.0;
        for (int k = lo; k < end; ++k)
            sum += binPower[static_cast<size_t> (k)];
        // Dividing by the bin count and the channel count gives mean power per bin per channel, so
        // mono and stereo input read at comparable levels.
        row[static_cast<size_t> (band)] = sum / ((end - lo) * static_cast<double> (spectrumChannels));
    }
    historyWriteIndex = (historyWriteIndex + 1) % history.size();
    historyCount = std::min (historyCount + 1, history.size());
}

void BandSpectrum::publishWeightedMean()
{
    const size_t size = history.size();
    Row weighted {};
    double weightSum = 0.0;
    for (size_t age = 0; age < historyCount; ++age)
    {
        // Age 0 is the slot written last. Its weight is the ring size, and each older row weighs
        // one less; with 164 rows the weights run 164, 163, and so on.
        const Row& row = history[(historyWriteIndex + size - 1 - age) % size];
        const auto weight = static_cast<double> (size - age);
        for (int band = 0; band < bandCount; ++band)
            weighted[static_cast<size_t> (band)] += weight * row[static_cast<size_t> (band)];
        weightSum += weight;
    }
    for (int band = 0; band < bandCount; ++band)
    {
        // weightSum is positive, because this runs only after writeRow, which leaves at least one
        // row.
        const double mean = weighted[static_cast<size_t> (band)] / weightSum;
        // A mean of zero, or one below -80 dB, is published as the floor.
        const float db = mean > 0.0 ? std::fmax (static_cast<float> (10.0 * std::log10 (mean)), floorDb) : floorDb;
        spectrumDb[static_cast<size_t> (band)].store (db, std::memory_order_relaxed);
    }
}
} // namespace meter
