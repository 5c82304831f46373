/*
 * Computes the two K-weighting biquads for a sample rate. The analog prototype is mapped with k =
 * tan(pi * f / rate), and every coefficient is divided by a0, so filterSample needs no a0 term.
 * Also gives the sample count of a 100 ms block.
 */
#include "helper/meter/KWeighting.h"

#include <algorithm>
#include <cmath>

namespace meter
{
namespace
{
constexpr double piTimesShelfFrequency = 5284.078578647628; // pi * 1681.974450955533 Hz
constexpr double shelfGainExponent = 0.19999219269866736;   // 3.999843853973347 dB / 20
constexpr double shelfBandExponent = 0.4996667741545416;
constexpr double shelfQ = 0.7071752369554196;
constexpr double piTimesHighPassFrequency = 119.8061151453059; // pi * 38.13547087602444 Hz
constexpr double highPassQ = 0.5003270373238773;

Biquad highShelfFor (double sampleRate)
{
    // At 48000 Hz, k = tan(5284.08 / 48000), which is about 0.1105.
    const double k = std::tan (piTimesShelfFrequency / sampleRate);
    const double vh = std::pow (10.0, shelfGainExponent);
    const double vb = std::pow (vh, shelfBandExponent);
    const double a0 = 1.0 + k / shelfQ + k * k;
    Biquad f;
    f.b0 = (vh + vb * k / shelfQ + k * k) / a0;
    f.b1 = 2.0 * (k * k - vh) / a0;
    f.b2 = (vh - vb * k / shelfQ + k * k) / a0;
    f.a1 = 2.0 * (k * k - 1.0) / a0;
    f.a2 = (1.0 - k / shelfQ + k * k) / a0;
    return f;
}

Biquad highPassFor (double sampleRate)
{
    const double k = std::tan (piTimesHighPassFrequency / sampleRate);
    const double a0 = 1.0 + k / highPassQ + k * k;
    Biquad f;
    f.b0 = 1.0;
    f.b1 = -2.0;
    f.b2 = 1.0;
    f.a1 = 2.0 * (k * k - 1.0) / a0;
    f.a2 = (1.0 - k / highPassQ + k * k) / a0;
    return f;
}
} // namespace

KWeighting kWeightingFor (double sampleRate)
{
    return { highShelfFor (sampleRate), highPassFor (sampleRate) };
}

int samplesPer100Ms (double sampleRate)
{
    // 48000 Hz gives 4800 samples and 44100 Hz gives 4410; any rate gives at least one sample.
    return std::max (1, static_cast<int> (std::round (sampleRate * 0.1)));
}
} // namespace meter
