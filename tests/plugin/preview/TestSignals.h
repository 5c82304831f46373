#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// Deterministic low-passed noise, interleaved stereo, with the right channel
// a scaled copy of the left: broadband enough for a sharp correlation peak,
// far enough below the codecs' cut-offs to keep its level.
inline std::vector<float> makeTestSignal (int frames, double sampleRate, float amplitude = 0.25f)
{
    std::vector<float> signal ((std::size_t) frames * 2);
    uint32_t state = 12345;
    const double pole = std::exp (-2.0 * 3.14159265358979 * 3000.0 / sampleRate);
    double stage1 = 0.0, stage2 = 0.0;
    for (int i = 0; i < frames; ++i)
    {
        state = state * 1664525u + 1013904223u;
        const double white = (double) (state >> 8) / (double) (1u << 24) * 2.0 - 1.0;
        stage1 = white + pole * (stage1 - white);
        stage2 = stage1 + pole * (stage2 - stage1);
        const float value = (float) (stage2 * 3.0) * amplitude;
        signal[(std::size_t) i * 2] = value;
        signal[(std::size_t) i * 2 + 1] = value * 0.5f;
    }
    return signal;
}

inline double rms (const float* interleaved, int frames, int channel)
{
    double sum = 0.0;
    for (int i = 0; i < frames; ++i)
        sum += (double) interleaved[i * 2 + channel] * interleaved[i * 2 + channel];
    return std::sqrt (sum / std::max (frames, 1));
}

// The lag in [-maxLag, maxLag] where the cross-correlation of `out` against
// `reference` (one channel of each) peaks.
inline int correlationPeakLag (const float* out, const float* reference, int frames, int channel, int maxLag)
{
    int bestLag = 0;
    double best = -1e300;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (int i = maxLag; i < frames - maxLag; ++i)
            sum += (double) out[i * 2 + channel] * reference[(i - lag) * 2 + channel];
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }
    return bestLag;
}
