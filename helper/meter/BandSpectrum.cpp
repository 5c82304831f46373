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
    return 20.0f * std::pow (1000.0f, static_cast<float> (edge) / static_cast<float> (BandSpectrum::bandCount));
}

int binAtOrBelow (int edge, double sampleRate)
{
    const float scaled = bandEdgeHz (edge) * static_cast<float> (BandSpectrum::frameSize);
    const double bin = std::trunc (static_cast<double> (scaled) / sampleRate);
    return static_cast<int> (std::clamp (bin, 0.0, static_cast<double> (BandSpectrum::binCount - 1)));
}
} // namespace

BandSpectrum::BandSpectrum()
{
    for (auto& band : spectrumDb)
        band.store (0.0f, std::memory_order_relaxed);
}

void BandSpectrum::prepare (double sampleRate)
{
    for (auto& frame : frames)
        frame.assign (static_cast<size_t> (frameSize), 0.0f);
    framePosition = 0;
    transform.assign (static_cast<size_t> (2 * frameSize), 0.0f);
    binPower.assign (static_cast<size_t> (binCount), 0.0f);

    const auto rows = std::max (1.0, std::round (sampleRate * historySeconds / frameSize));
    history.assign (static_cast<size_t> (rows), Row {});
    historyWriteIndex = 0;
    historyCount = 0;

    for (int band = 0; band < bandCount; ++band)
    {
        const int lo = binAtOrBelow (band, sampleRate);
        const int hi = binAtOrBelow (band + 1, sampleRate);
        bandStart[static_cast<size_t> (band)] = lo;
        bandEnd[static_cast<size_t> (band)] = hi >= lo + 1 ? std::min (hi, binCount - 1) : lo + 1;
    }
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
    if (! frameIsAudible())
        return;
    std::fill (binPower.begin(), binPower.end(), 0.0f);
    for (int c = 0; c < spectrumChannels; ++c)
        addBinPower (c);
    writeRow();
    publishWeightedMean();
}

bool BandSpectrum::frameIsAudible() const
{
    double sumOfSquares = 0.0;
    for (int c = 0; c < spectrumChannels; ++c)
        for (float x : frames[static_cast<size_t> (c)])
            sumOfSquares += static_cast<double> (x) * x;
    const double rms = std::sqrt (sumOfSquares / (spectrumChannels * static_cast<double> (frameSize)));
    return std::isfinite (rms) && rms >= silenceRms;
}

void BandSpectrum::addBinPower (int channel)
{
    std::fill (transform.begin(), transform.end(), 0.0f);
    std::copy (frames[static_cast<size_t> (channel)].begin(), frames[static_cast<size_t> (channel)].end(), transform.begin());
    window.multiplyWithWindowingTable (transform.data(), static_cast<size_t> (frameSize));
    fft.performFrequencyOnlyForwardTransform (transform.data(), false);
    for (int k = 0; k < binCount; ++k)
        binPower[static_cast<size_t> (k)] += transform[static_cast<size_t> (k)] * transform[static_cast<size_t> (k)];
}

void BandSpectrum::writeRow()
{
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
        const Row& row = history[(historyWriteIndex + size - 1 - age) % size];
        const auto weight = static_cast<double> (size - age);
        for (int band = 0; band < bandCount; ++band)
            weighted[static_cast<size_t> (band)] += weight * row[static_cast<size_t> (band)];
        weightSum += weight;
    }
    for (int band = 0; band < bandCount; ++band)
    {
        const double mean = weighted[static_cast<size_t> (band)] / weightSum;
        const float db = mean > 0.0 ? std::fmax (static_cast<float> (10.0 * std::log10 (mean)), floorDb) : floorDb;
        spectrumDb[static_cast<size_t> (band)].store (db, std::memory_order_relaxed);
    }
}
} // namespace meter
