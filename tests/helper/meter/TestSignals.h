/*
 * Builds planar audio for the meter tests. Signal holds one float vector per channel. silence,
 * sine, toneSteps and programme create signals, append extends them and fadeIn shapes their start.
 * PacketView lends a slice of a Signal as a juce::AudioBuffer without copying samples, and
 * interleave copies a slice into frame-major order. silence and toneSteps round their lengths with
 * llround, while fadeIn and programme's sections truncate theirs.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace meter::testing
{
// Planar audio, one vector per channel.
struct Signal
{
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels;

    // Reads the length of channel 0 only. The builders here keep every channel the same length.
    int frames() const { return channels.empty() ? 0 : static_cast<int> (channels[0].size()); }
    int channelCount() const { return static_cast<int> (channels.size()); }
};

inline float dbToGain (double db)
{
    // Converts decibels to linear amplitude: -20 dB gives 0.1, and 6 dB gives about 1.995.
    return static_cast<float> (std::pow (10.0, db / 20.0));
}

inline Signal silence (double rate, int channels, double seconds)
{
    Signal s;
    s.sampleRate = rate;
    // The frame count is seconds × rate rounded to the nearest integer, so 0.39 s at 48 kHz gives
    // 18720 frames.
    s.channels.assign (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (std::llround (seconds * rate)), 0.0f));
    return s;
}

// Peak `amplitude` sine on every channel; phase in radians at frame 0.
inline Signal sine (double rate, int channels, double seconds, double frequency, double amplitude, double phase = 0.0)
{
    Signal s = silence (rate, channels, seconds);
    for (auto& channel : s.channels)
        for (size_t i = 0; i < channel.size(); ++i)
            channel[i] = static_cast<float> (amplitude * std::sin (2.0 * M_PI * frequency * static_cast<double> (i) / rate + phase));
    return s;
}

inline void append (Signal& to, const Signal& more)
{
    if (to.channels.empty())
    {
        to = more;
        return;
    }
    // Each channel of to is extended from the same index in more, so more needs at least as many
    // channels. Its sample rate is not checked.
    for (size_t c = 0; c < to.channels.size(); ++c)
        to.channels[c].insert (to.channels[c].end(), more.channels[c].begin(), more.channels[c].end());
}

struct ToneStep
{
    double levelDbfs;
    double seconds;
};

// Stereo 1 kHz tone whose peak level steps through the list, phase continuous.
inline Signal toneSteps (double rate, const std::vector<ToneStep>& steps)
{
    Signal s;
    s.sampleRate = rate;
    s.channels.resize (2);
    // n runs on across steps, so the sine's phase continues through each level change with no
    // jump.
    int64_t n = 0;
    for (const auto& step : steps)
    {
        const auto count = std::llround (step.seconds * rate);
        const double amplitude = dbToGain (step.levelDbfs);
        for (int64_t i = 0; i < count; ++i, ++n)
        {
            const auto x = static_cast<float> (amplitude * std::sin (2.0 * M_PI * 1000.0 * static_cast<double> (n) / rate));
            s.channels[0].push_back (x);
            s.channels[1].push_back (x);
        }
    }
    return s;
}

// Raised-cosine fade-in over the first `seconds`.
inline void fadeIn (Signal& s, double seconds)
{
    // count is truncated. When it is 0, the loop never runs, so there is no division by zero.
    const auto count = static_cast<size_t> (seconds * s.sampleRate);
    for (auto& channel : s.channels)
        for (size_t i = 0; i < count && i < channel.size(); ++i)
            channel[i] *= static_cast<float> (0.5 - 0.5 * std::cos (M_PI * static_cast<double> (i) / static_cast<double> (count)));
}

// Stereo "programme": coloured noise in sections of random level (-45..-8 dBFS
// RMS-ish), length (0.3..4 s) and stereo spread, with occasional pauses.
inline Signal programme (double rate, double seconds, uint32_t seed)
{
    std::mt19937 random (seed);
    auto uniform = [&random] (double lo, double hi) {
        // mt19937 yields 32-bit values. Dividing by 2^32 maps them into [0, 1), so uniform returns
        // values in [lo, hi).
        return lo + (hi - lo) * (static_cast<double> (random()) / 4294967296.0);
    };
    Signal s = silence (rate, 2, seconds);
    const auto total = static_cast<size_t> (s.frames());
    double lowL = 0.0, lowR = 0.0, highL = 0.0, highR = 0.0;
    for (size_t start = 0; start < total;)
    {
        // The last section is cut at the end of the signal.
        const auto length = std::min (total - start, static_cast<size_t> (uniform (0.3, 4.0) * rate));
        const bool pause = uniform (0.0, 1.0) < 0.1;
        const double gain = pause ? 0.0 : dbToGain (uniform (-45.0, -8.0)) * 3.0;
        const double spread = uniform (0.0, 1.0);
        const double tilt = uniform (0.02, 0.5);
        for (size_t i = start; i < start + length; ++i)
        {
            const double common = uniform (-1.0, 1.0);
            const double left = common * (1.0 - spread) + uniform (-1.0, 1.0) * spread;
            const double right = common * (1.0 - spread) + uniform (-1.0, 1.0) * spread;
            // One-pole low-pass filters with coefficient tilt. high is what the filter removed,
            // and the output keeps the low part plus 0.3 of the high part. The filter state
            // carries across sections.
            lowL += tilt * (left - lowL);
            lowR += tilt * (right - lowR);
            highL = left - lowL;
            highR = right - lowR;
            s.channels[0][i] = static_cast<float> (gain * (lowL + 0.3 * highL));
            s.channels[1][i] = static_cast<float> (gain * (lowR + 0.3 * highR));
        }
        start += length;
    }
    return s;
}

// A buffer that refers to `frames` frames of the signal from `offset` on.
class PacketView
{
public:
    // A negative channels value takes every channel. The buffer refers to the Signal's own
    // samples, so the Signal must outlive the view and must not be resized while the view is used.
    PacketView (Signal& s, int offset, int frames, int channels = -1)
    {
        const int count = channels < 0 ? s.channelCount() : channels;
        for (int c = 0; c < count; ++c)
            pointers.push_back (s.channels[static_cast<size_t> (c)].data() + offset);
        buffer.setDataToReferTo (pointers.data(), count, frames);
    }

    juce::AudioBuffer<float>& get() { return buffer; }
    const float* const* data() const { return pointers.data(); }

private:
    std::vector<float*> pointers;
    juce::AudioBuffer<float> buffer;
};

// Interleaved copy of a packet, as libebur128 takes it.
inline std::vector<float> interleave (const Signal& s, int offset, int frames)
{
    // The sample of frame i, channel c is placed at i × channelCount + c.
    std::vector<float> out (static_cast<size_t> (frames * s.channelCount()));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < s.channelCount(); ++c)
            out[static_cast<size_t> (i * s.channelCount() + c)] = s.channels[static_cast<size_t> (c)][static_cast<size_t> (offset + i)];
    return out;
}
} // namespace meter::testing
