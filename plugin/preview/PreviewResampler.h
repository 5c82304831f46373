#pragma once

#include <cstdint>
#include <vector>

// Stereo windowed-sinc resampler (1024 phases x 64 taps) that adds no
// positional shift: output frame k is the input at k * ratio.
class PreviewResampler
{
public:
    PreviewResampler();

    void setRates (double inRate, double outRate);
    // Interleaved stereo in and out; `out` is cleared first.
    void process (const float* in, int frames, std::vector<float>& out);

private:
    static constexpr int phases = 1024;
    static constexpr int taps = 64;

    void renderFrame (int64_t first, int phase, float& left, float& right) const noexcept;

    std::vector<float> history;
    float coefficients[phases][taps] {};
    double ratio = 1.0;
    int64_t base = 0;
    int64_t outputFrames = 0;
};
