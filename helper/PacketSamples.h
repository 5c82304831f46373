#pragma once

#include <cstddef>
#include <cstdint>

namespace helper
{
// How the loopback packets carry their samples.
struct SampleLayout
{
    int channels = 0;
    int bits = 0;
    bool isFloat = false;
};

// Copies one channel of an interleaved packet out as floats: 32-bit float as
// it stands, 16- and 32-bit integers scaled to -1..1, any other depth as 0.
void readChannel (const std::byte* data, uint32_t frames, int channel, const SampleLayout& layout, float* out);

// The largest absolute value of `count` samples; NaN when any sample is NaN.
float largestMagnitude (const float* samples, uint32_t count);

// The largest absolute value among the finite samples; 0 when there is none.
float largestFiniteMagnitude (const float* samples, uint32_t count);
} // namespace helper
