/*
 * Turns the interleaved samples of a loopback packet into one float array per channel and finds
 * the peaks of such arrays. readChannel picks the sample type from the layout and hands copyScaled
 * the channel's byte offset, the frame stride and the scale. The two peak functions then scan the
 * result: largestMagnitude lets a NaN show through, while largestFiniteMagnitude skips NaN and
 * infinities.
 */
#include "helper/PacketSamples.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace helper
{
namespace
{
template <typename Sample>
void copyScaled (const std::byte* data, uint32_t frames, int channel, int channels, float scale, float* out)
{
    // One frame holds one sample of every channel. With 2 channels of int16 the stride is 4 bytes,
    // and channel 1 starts 2 bytes in.
    const std::size_t stride = sizeof (Sample) * static_cast<std::size_t> (channels);
    const std::byte* at = data + sizeof (Sample) * static_cast<std::size_t> (channel);
    for (uint32_t frame = 0; frame < frames; ++frame, at += stride)
    {
        Sample sample;
        // memcpy reads a sample at any alignment without breaking aliasing rules, where a cast
        // pointer would not.
        std::memcpy (&sample, at, sizeof (Sample));
        out[frame] = static_cast<float> (sample) * scale;
    }
}
} // namespace

void readChannel (const std::byte* data, uint32_t frames, int channel, const SampleLayout& layout, float* out)
{
    if (layout.isFloat && layout.bits == 32)
        copyScaled<float> (data, frames, channel, layout.channels, 1.0f, out);
    else if (! layout.isFloat && layout.bits == 16)
        copyScaled<int16_t> (data, frames, channel, layout.channels, 1.0f / 32768.0f, out);
    else if (! layout.isFloat && layout.bits == 32)
        copyScaled<int32_t> (data, frames, channel, layout.channels, 1.0f / 2147483648.0f, out);
    else
        std::fill (out, out + frames, 0.0f);
}

float largestMagnitude (const float* samples, uint32_t count)
{
    float largest = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        const float magnitude = std::fabs (samples[i]);
        // The early return keeps the NaN: std::max (largest, NaN) compares false and would hand
        // back largest, hiding it.
        if (std::isnan (magnitude))
            return magnitude;
        largest = std::max (largest, magnitude);
    }
    return largest;
}

float largestFiniteMagnitude (const float* samples, uint32_t count)
{
    float largest = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
        if (const float magnitude = std::fabs (samples[i]); std::isfinite (magnitude))
            largest = std::max (largest, magnitude);
    return largest;
}
} // namespace helper
