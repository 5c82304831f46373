/*
 * Builds a stereo-field picture from left and right sample pointers and publishes it into a shared
 * section about every 40 ms. The picture is an energy histogram over the angle of each (mid, side)
 * point, plus correlation, width, balance and level. Analysis runs for about 2 s of frames after
 * the section's analysis request changes; the first request seen only becomes the baseline. At
 * high rates, samples are decimated by a step whose phase carries across packets. Each publish
 * clears the window, while the angle bins keep a decaying hold.
 */
#include "helper/meter/StereoFieldAnalyser.h"

#include "helper/meter/LoudnessMath.h"
#include "shared/PublishedValues.h"
#include "shared/SharedField.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace meter
{
namespace
{
// Angles from 0 to pi map to 0 to 61; centre (pi/2) gives 30.5, so it lands in bin 30.
constexpr float binsPerRadian = 19.416903f; // 61 / pi
constexpr float smoothing = 0.35f;
constexpr double silentEnergy = 1e-10;
constexpr double silentPoint = 1e-12;

// Mirrored into the upper half plane: 0 out of phase (right positive), pi/4
// right only, pi/2 centre, 3pi/4 left only, pi out of phase (left positive).
int angleBin (float mid, float side)
{
    if (mid < 0.0f)
    {
        // Negating both coordinates puts a point and its polarity-inverted twin in the same bin.
        mid = -mid;
        side = -side;
    }
    const float theta = std::atan2 (mid, side);
    return std::clamp (static_cast<int> (theta * binsPerRadian), 0, StereoFieldAnalyser::binCount - 1);
}

int nonNegativeModulo (int value, int divisor)
{
    const int r = value % divisor;
    return r < 0 ? r + divisor : r;
}
} // namespace

void StereoFieldAnalyser::prepare (double rate)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    // At 48 kHz this gives an interval of 1920 frames (40 ms) and a step of 1; at 192 kHz the step
    // is 3.
    interval = std::max (256, static_cast<int> (sampleRate * 0.04));
    step = std::max (1, static_cast<int> (sampleRate / 50000.0));
    phase = 0;
    analysisLength = static_cast<int64_t> (2.0 * sampleRate);
    clearWindow();
    hold.fill (0.0f);
    // Starting with the count already used up means nothing is analysed until a request differs
    // from the first one seen.
    framesCounted = analysisLength;
    lastRequest = 0;
    started = false;
}

void StereoFieldAnalyser::fillAngleHold (float value)
{
    hold.fill (value);
}

void StereoFieldAnalyser::clearWindow()
{
    angleEnergies.fill (0.0);
    sumLeftSquared = sumRightSquared = sumProduct = 0.0;
    count = 0;
    framesSincePublish = 0;
}

// Returns false when the packet is to be left alone.
bool StereoFieldAnalyser::takeRequest (int32_t request, int frames)
{
    if (started && request == lastRequest)
    {
        // The packet that brings the count to analysisLength is not analysed, because process
        // checks the count again.
        if (framesCounted >= analysisLength)
            return false;
        framesCounted += frames;
        return true;
    }
    const int64_t previous = framesCounted;
    if (started)
        framesCounted = 0;
    started = true;
    lastRequest = request;
    // Counting restarts on every new request, but the window and hold are cleared only if the
    // previous run had finished; a request that arrives mid-run continues the current window.
    if (previous >= analysisLength && framesCounted == 0)
    {
        clearWindow();
        phase = 0;
        fillAngleHold (0.0f);
    }
    return true;
}

void StereoFieldAnalyser::process (const float* left, const float* right, int frames, shared::StereoFieldSection& section)
{
    if (left == nullptr || right == nullptr || frames <= 0)
        return;
    const int32_t request = shared::loadShared (section.analysisRequest);
    if (! takeRequest (request, frames) || framesCounted >= analysisLength)
        return;

    analyse (left, right, frames);
    framesSincePublish += frames;
    if (framesSincePublish >= interval && count > 0)
        publish (section);
}

void StereoFieldAnalyser::analyse (const float* left, const float* right, int frames)
{
    for (int i = phase; i < frames; i += step)
    {
        const float l = finiteOrZero (left[i]);
        const float r = finiteOrZero (right[i]);
        ++count;
        sumRightSquared += static_cast<double> (r) * r;
        sumLeftSquared += static_cast<double> (l) * l;
        sumProduct += static_cast<double> (r) * l;
        const float mid = (r + l) * 0.70710677f;
        const float side = (r - l) * 0.70710677f;
        const float energy = mid * mid + side * side;
        if (energy > silentPoint)
            angleEnergies[static_cast<size_t> (angleBin (mid, side))] += energy;
    }
    // Gives the offset of the next sample to take in the following packet. With step 3, phase 0
    // and 10 frames, it samples 0, 3, 6 and 9 and returns 2, which is index 12 overall. The modulo
    // stays non-negative when phase is past the packet's end.
    phase = std::max (0, step - 1 - nonNegativeModulo (frames - phase - 1, step));
}

void StereoFieldAnalyser::publish (shared::StereoFieldSection& section)
{
    const auto n = static_cast<double> (count);
    for (int b = 0; b < binCount; ++b)
    {
        // Each bin's value is the RMS of its energy share over all samples taken, silent ones
        // included.
        const auto value = shared::publishableMagnitude (static_cast<float> (std::sqrt (angleEnergies[static_cast<size_t> (b)] / n)));
        // Unless the new value is higher, the hold falls by a factor of 0.8 per publish, about
        // -1.9 dB every 40 ms at 48 kHz.
        hold[static_cast<size_t> (b)] = std::max (value, 0.8f * hold[static_cast<size_t> (b)]);
        shared::storeShared (section.bins[b], hold[static_cast<size_t> (b)]);
    }

    const double energy = sumLeftSquared + sumRightSquared;
    if (energy > silentEnergy)
    {
        const double c = sumLeftSquared > silentPoint && sumRightSquared > silentPoint
                             ? sumProduct / std::sqrt (sumLeftSquared * sumRightSquared)
                             : 0.0;
        const double product = 2.0 * sumProduct;
        // side and mid are the root energy sums of (l - r) / sqrt 2 and (l + r) / sqrt 2, so w is
        // 0 for mono, 0.5 for uncorrelated equal channels and 1 for polarity-inverted ones.
        const double side = std::sqrt (std::max ((energy - product) / 2.0, 0.0));
        const double mid = std::sqrt (std::max ((energy + product) / 2.0, 0.0));
        const double w = mid + side > 0.0 ? side / (mid + side) : 0.0;
        // A positive balance means the right channel is louder.
        const double beta = std::clamp (10.0 * std::log10 ((sumRightSquared + silentEnergy) / (sumLeftSquared + silentEnergy)), -24.0, 24.0);
        // Below silentEnergy these three keep their last smoothed values instead of moving.
        correlation += (static_cast<float> (c) - correlation) * smoothing;
        width += (static_cast<float> (w) - width) * smoothing;
        balance += (static_cast<float> (beta) - balance) * smoothing;
    }

    shared::storeShared (section.correlation, shared::publishable (correlation, -1.0f, 1.0f));
    shared::storeShared (section.width, shared::publishable (width, 0.0f, 1.0f));
    shared::storeShared (section.balanceDb, shared::publishable (balance, -24.0f, 24.0f));
    // The level is the mean power per channel per sample taken.
    const float levelDb = energy > silentEnergy ? static_cast<float> (10.0 * std::log10 (energy / (2.0 * n))) : -100.0f;
    shared::storeShared (section.levelDb, shared::publishableDb (levelDb, -100.0f));
    shared::lockedIncrement (section.frame);

    clearWindow();
    // The carried decimation phase is dropped, so the next packet starts sampling at index 0.
    phase = 0;
}
} // namespace meter
