#pragma once

#include <cmath>

namespace meter
{
// One second-order section; z1 and z2 live with the caller.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

struct BiquadState
{
    double z1 = 0.0, z2 = 0.0;
};

// The two K-weighting stages (high shelf, then RLB high pass) for one rate.
struct KWeighting
{
    Biquad preFilter;
    Biquad rlbFilter;
};

KWeighting kWeightingFor (double sampleRate);

// Transposed direct form II, in double.
inline double filterSample (const Biquad& f, BiquadState& s, double x)
{
    const double y = f.b0 * x + s.z1;
    s.z1 = f.b1 * x - f.a1 * y + s.z2;
    s.z2 = f.b2 * x - f.a2 * y;
    return y;
}

// Samples per 100 ms block: max(1, round(rate * 0.1)).
int samplesPer100Ms (double sampleRate);
} // namespace meter
