#pragma once

#include <vector>

// Kaiser-windowed sinc coefficients for reading the audio ring at the host
// rate: 256 fractional phases (plus one upper neighbour for interpolation)
// of 64 taps each, each row normalised to unity gain.
struct RingResamplerTable
{
    static constexpr int tapCount = 64;
    static constexpr int phaseCount = 256;
    static constexpr int centreTap = 31;

    double captureRate = 0.0;
    double hostRate = 0.0;
    std::vector<float> taps; // (phaseCount + 1) rows of tapCount

    RingResamplerTable (double captureRate, double hostRate);

    const float* row (int phase) const { return taps.data() + phase * tapCount; }
    bool isFor (double capture, double host) const { return captureRate == capture && hostRate == host; }
};

// The zeroth-order modified Bessel function of the first kind, by its power
// series (at most 31 terms).
double besselI0 (double x);
