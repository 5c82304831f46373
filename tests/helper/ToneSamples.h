/*
 * Turns float test signals into the bytes a loopback packet carries. sineFrames builds interleaved
 * frames of one sine copied to every channel, timed from an absolute frame index. encodeSamples
 * then packs each sample at the mix format's width: float formats copy the float's bytes, and any
 * other format stores a rounded, scaled signed integer, lowest byte first.
 */
#pragma once

#include "platform/LoopbackCapture.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace helper::testing
{
// Encodes interleaved float samples in a mix format, as a loopback packet carries them.
inline std::vector<std::byte> encodeSamples (const std::vector<float>& samples, const platform::MixFormat& format)
{
    const bool isFloat = format.formatTag == platform::formatTagIeeeFloat || format.extensibleSubtypeFloat;
    const std::size_t width = format.bitsPerSample / 8u;
    std::vector<std::byte> bytes (samples.size() * width);
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        std::byte* at = bytes.data() + i * width;
        if (isFloat)
        {
            std::memcpy (at, &samples[i], sizeof (float));
            continue;
        }
        // Full scale is 2^(bits-1) - 1, so at 16 bits it is 32767 and a sample of 0.5 becomes
        // llround(16383.5) = 16384, since halves round away from zero.
        const double fullScale = std::ldexp (1.0, format.bitsPerSample - 1) - 1.0;
        const auto value = static_cast<int64_t> (std::llround (samples[i] * fullScale));
        // Casting to unsigned keeps the two's complement bit pattern, so -1 at 16 bits is written
        // as the bytes ff ff.
        for (std::size_t b = 0; b < width; ++b)
            at[b] = static_cast<std::byte> ((static_cast<uint64_t> (value) >> (8 * b)) & 0xff);
    }
    return bytes;
}

// Interleaved frames of a sine on every channel, continuing from `firstFrame`.
inline std::vector<float> sineFrames (double rate, int channels, uint32_t frames, uint64_t firstFrame, double amplitude,
                                      double frequency = 1000.0)
{
    std::vector<float> samples (static_cast<std::size_t> (frames) * static_cast<std::size_t> (channels));
    for (uint32_t f = 0; f < frames; ++f)
    {
        // Time comes from the absolute frame number, so a second call whose firstFrame is the
        // first call's firstFrame plus frames continues the sine with no phase jump.
        const double t = static_cast<double> (firstFrame + f) / rate;
        const auto value = static_cast<float> (amplitude * std::sin (2.0 * M_PI * frequency * t));
        for (int c = 0; c < channels; ++c)
            samples[static_cast<std::size_t> (f) * static_cast<std::size_t> (channels) + static_cast<std::size_t> (c)]
                = value;
    }
    return samples;
}
} // namespace helper::testing
