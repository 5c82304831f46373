/*
 * Checks PreviewResampler: a copy at equal rates, output counts held back by a 32-frame
 * look-ahead, exact sample positions with no shift, removal of content the new rate cannot hold, a
 * fresh start after setRates, and agreement of every CPU kernel with the portable kernel and with
 * a plain double-precision computation of the same filter. The last test calls the kernels
 * directly on a hand-built History, from various start frames and output capacities.
 */
#include "plugin/preview/PreviewResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{
// The left channel is a 0.5 sine and the right a 0.25 cosine, so a swapped or mixed channel shows
// up; startFrame continues the phase across blocks.
std::vector<float> stereoSine (int frames, double frequency, double rate, int startFrame = 0)
{
    std::vector<float> signal ((std::size_t) frames * 2);
    for (int i = 0; i < frames; ++i)
    {
        const double phase = 2.0 * 3.14159265358979 * frequency * (startFrame + i) / rate;
        signal[(std::size_t) i * 2] = (float) (0.5 * std::sin (phase));
        signal[(std::size_t) i * 2 + 1] = (float) (0.25 * std::cos (phase));
    }
    return signal;
}

// Output frames produced so far, block by block.
std::vector<int> outputCounts (double inRate, double outRate, int blocks, int blockFrames)
{
    // The same block is fed each time. Since process replaces out, the size of out after each call
    // counts only that call's frames.
    PreviewResampler resampler;
    resampler.setRates (inRate, outRate);
    const auto in = stereoSine (blockFrames, 440.0, inRate);
    std::vector<float> out;
    std::vector<int> totals;
    int total = 0;
    for (int block = 0; block < blocks; ++block)
    {
        resampler.process (in.data(), blockFrames, out);
        total += (int) out.size() / 2;
        totals.push_back (total);
    }
    return totals;
}
} // namespace

TEST (PreviewResampler, EqualRatesCopy)
{
    PreviewResampler resampler;
    resampler.setRates (48000.0, 48000.0);
    const auto in = stereoSine (1000, 1000.0, 48000.0);
    // Pre-filling out with 9 proves that process replaces the vector's contents rather than
    // appending to them.
    std::vector<float> out { 9.0f };
    resampler.process (in.data(), 1000, out);
    EXPECT_EQ (out, in);
}

// Output frame k needs input up to floor(k * ratio) + 32.
TEST (PreviewResampler, OutputCountsFollowTheLookAhead)
{
    const auto up = outputCounts (44100.0, 48000.0, 3, 1024);
    EXPECT_EQ (up[0], 1080); // floor(1079 * 0.91875) + 32 = 1023
    EXPECT_EQ (up[1], 2195); // floor(2194 * 0.91875) + 32 = 2047
    EXPECT_EQ (up[2], 3309);

    const auto down = outputCounts (48000.0, 44100.0, 2, 1024);
    EXPECT_EQ (down[0], 912); // floor(911 * 1.08844) + 32 = 1023
    EXPECT_EQ (down[1], 1853);

    const auto twice = outputCounts (96000.0, 48000.0, 1, 1024);
    EXPECT_EQ (twice[0], 496); // 2 * 495 + 32 = 1022

    // In the long run nothing is lost: the count trails the input by the look-ahead only.
    const auto longRun = outputCounts (44100.0, 48000.0, 400, 1000);
    EXPECT_NEAR (longRun.back(), (400 * 1000 - 32) * 48000.0 / 44100.0, 1.5);
}

// Output frame k is the input at position k * ratio, with no shift: a sine
// comes out as the same sine sampled at the new rate.
TEST (PreviewResampler, OutputIsTheInputAtExactPositions)
{
    for (const auto& [inRate, outRate] : { std::pair { 44100.0, 48000.0 }, std::pair { 48000.0, 44100.0 }, std::pair { 48000.0, 96000.0 }, std::pair { 96000.0, 48000.0 } })
    {
        PreviewResampler resampler;
        resampler.setRates (inRate, outRate);
        std::vector<float> all, out;
        for (int block = 0; block < 20; ++block)
        {
            const auto in = stereoSine (1024, 1000.0, inRate, block * 1024);
            resampler.process (in.data(), 1024, out);
            all.insert (all.end(), out.begin(), out.end());
        }
        // The expectation is sampled from frame 0 at the new rate, so any delay fails. The first
        // 64 frames (128 floats) are skipped because their taps reach back before the stream, into
        // silence.
        const auto expected = stereoSine ((int) all.size() / 2, 1000.0, outRate);
        double worst = 0.0;
        for (std::size_t i = 64 * 2; i < all.size(); ++i)
            worst = std::max (worst, (double) std::abs (all[i] - expected[i]));
        EXPECT_LT (worst, 2e-3) << inRate << " -> " << outRate;
    }
}

// 30 kHz lies above the 24 kHz Nyquist limit of 48 kHz. A peak below 0.01 from a 0.5 input means
// the tone is at least 34 dB down.
TEST (PreviewResampler, DownsamplingRemovesWhatTheNewRateCannotHold)
{
    PreviewResampler resampler;
    resampler.setRates (96000.0, 48000.0);
    std::vector<float> all, out;
    for (int block = 0; block < 20; ++block)
    {
        const auto in = stereoSine (1024, 30000.0, 96000.0, block * 1024);
        resampler.process (in.data(), 1024, out);
        all.insert (all.end(), out.begin(), out.end());
    }
    double peak = 0.0;
    for (std::size_t i = 128; i < all.size(); ++i)
        peak = std::max (peak, (double) std::abs (all[i]));
    EXPECT_LT (peak, 0.01);
}

TEST (PreviewResampler, NewRatesStartAfresh)
{
    PreviewResampler resampler;
    resampler.setRates (44100.0, 48000.0);
    const auto in = stereoSine (1024, 440.0, 44100.0);
    std::vector<float> first, again;
    resampler.process (in.data(), 1024, first);
    resampler.process (in.data(), 1024, again);
    // setRates with the same rates must discard the history, so the third call repeats the first
    // output exactly.
    resampler.setRates (44100.0, 48000.0);
    resampler.process (in.data(), 1024, again);
    EXPECT_EQ (again, first);
}

// The wider kernels (AVX2 with FMA, AVX-512, where the CPU has them) and the
// portable one differ only in the order of their additions.
TEST (PreviewResampler, EveryKernelGivesTheSameOutputWithinRounding)
{
    const auto available = PreviewResampler::kernelsForThisCpu();
    // kernels[0] is the portable kernel; the others exist only where the CPU supports them.
    if (available.count == 1)
        GTEST_SKIP() << "this CPU runs the portable kernel only";

    uint32_t state = 5;
    std::vector<float> noise (96000 * 2);
    for (auto& sample : noise)
    {
        // The top 24 bits divided by 2^23 lie in [0, 2), so after subtracting 1 each sample is in
        // [-1, 1).
        state = state * 1664525u + 1013904223u;
        sample = (float) (state >> 8) / (float) (1u << 23) - 1.0f; // full scale
    }

    for (int k = 1; k < available.count; ++k)
        for (const auto& [inRate, outRate] : { std::pair { 44100.0, 48000.0 }, std::pair { 48000.0, 44100.0 }, std::pair { 88200.0, 48000.0 },
                                               std::pair { 48000.0, 88200.0 }, std::pair { 96000.0, 48000.0 }, std::pair { 48000.0, 96000.0 } })
        {
            PreviewResampler wide, portable;
            wide.setRates (inRate, outRate);
            wide.useKernel (available.kernels[k]);
            portable.setRates (inRate, outRate);
            portable.useKernel (available.kernels[0]);
            std::vector<float> fromWide, fromPortable;
            double worst = 0.0;
            std::size_t compared = 0;
            // Blocks of changing sizes, as the worker hands them over.
            for (std::size_t start = 0, size = 1; start + size <= noise.size() / 2; start += size, size = size * 7 % 1531 + 1)
            {
                wide.process (noise.data() + start * 2, (int) size, fromWide);
                portable.process (noise.data() + start * 2, (int) size, fromPortable);
                ASSERT_EQ (fromWide.size(), fromPortable.size());
                for (std::size_t i = 0; i < fromWide.size(); ++i)
                    worst = std::max (worst, (double) std::abs (fromWide[i] - fromPortable[i]));
                compared += fromWide.size();
            }
            // compared counts floats, so more than 40000 stereo frames must have been checked.
            EXPECT_GT (compared, 80000u);
            EXPECT_LT (worst, 1e-6) << "kernel " << k << ", " << inRate << " -> " << outRate;
        }
}

namespace
{
// The filter computed the plain way, in double precision: row p of the
// table for the fractional offset p/1024, the taps around floor(k * ratio),
// frames before the stream's start silent.
std::vector<double> referenceResample (const std::vector<float>& in, double inRate, double outRate, std::size_t outFrames)
{
    // The table has 1024 phases of 64 taps each. The cutoff is 0.94 of the lower Nyquist limit, so
    // it drops to 0.94 × out/in when downsampling.
    constexpr int phaseCount = 1024, tapCount = 64;
    const double ratio = inRate / outRate;
    const double cutoff = 0.94 * std::min (1.0, outRate / inRate);
    const double pi = 3.14159265358979323846;
    std::vector<double> rows ((std::size_t) phaseCount * tapCount);
    for (int p = 0; p < phaseCount; ++p)
    {
        double sum = 0.0;
        for (int i = 0; i < tapCount; ++i)
        {
            // Tap 31 sits on frame floor(position), at offset -p/1024. Each tap is a windowed sinc
            // with a raised-cosine window across ±32 frames; at x = 0 the sinc's limit, cutoff, is
            // used.
            const double x = i - 31 - p / (double) phaseCount;
            const double s = std::abs (x) < 1e-12 ? cutoff : std::sin (pi * cutoff * x) / (pi * x);
            const float stored = (float) (s * (0.5 + 0.5 * std::cos (pi * x / 32.0)));
            rows[(std::size_t) (p * tapCount + i)] = stored;
            sum += stored;
        }
        // Coefficients are rounded to float and then normalised so that each row sums to 1, giving
        // a DC gain of 1. The quotient is rounded to float again, so the values follow the float
        // table the kernels read.
        for (int i = 0; i < tapCount; ++i)
            rows[(std::size_t) (p * tapCount + i)] = (float) (rows[(std::size_t) (p * tapCount + i)] / sum);
    }

    const auto inFrames = (int64_t) (in.size() / 2);
    std::vector<double> out (outFrames * 2);
    for (std::size_t k = 0; k < outFrames; ++k)
    {
        const double position = (double) k * ratio;
        const auto h = (int64_t) std::floor (position);
        // The phase truncates to steps of 1/1024; the min keeps a fraction that rounds up to a
        // whole step within the table.
        const int phase = std::min ((int) ((position - std::floor (position)) * phaseCount), phaseCount - 1);
        for (int i = 0; i < tapCount; ++i)
        {
            const int64_t frame = h + i - 31;
            // Frames before the stream's start contribute nothing, which is the same as silence.
            if (frame < 0 || frame >= inFrames)
                continue;
            const double c = rows[(std::size_t) (phase * tapCount + i)];
            out[k * 2] += c * in[(std::size_t) frame * 2];
            out[k * 2 + 1] += c * in[(std::size_t) frame * 2 + 1];
        }
    }
    return out;
}
} // namespace

// Every kernel against the plain computation, over blocks of changing sizes
// (single frames included) as the worker hands them over.
TEST (PreviewResampler, EveryKernelMatchesThePlainComputation)
{
    uint32_t state = 11;
    std::vector<float> noise (60000 * 2);
    for (auto& sample : noise)
    {
        state = state * 1664525u + 1013904223u;
        sample = ((float) (state >> 8) / (float) (1u << 23) - 1.0f) * 0.5f;
    }

    const auto available = PreviewResampler::kernelsForThisCpu();
    // The last kernel listed must be the one fastestKernel picks.
    EXPECT_EQ (available.kernels[available.count - 1], PreviewResampler::fastestKernel());
    for (int k = 0; k < available.count; ++k)
        for (const auto& [inRate, outRate] : { std::pair { 44100.0, 48000.0 }, std::pair { 48000.0, 44100.0 }, std::pair { 88200.0, 48000.0 },
                                               std::pair { 48000.0, 88200.0 }, std::pair { 96000.0, 48000.0 }, std::pair { 48000.0, 96000.0 } })
        {
            PreviewResampler resampler;
            resampler.setRates (inRate, outRate);
            resampler.useKernel (available.kernels[k]);
            std::vector<float> all, out;
            for (std::size_t start = 0, size = 1; start + size <= noise.size() / 2; start += size, size = size * 7 % 1531 + 1)
            {
                resampler.process (noise.data() + start * 2, (int) size, out);
                all.insert (all.end(), out.begin(), out.end());
            }
            // More than 25000 stereo frames must come out for the comparison to mean anything.
            ASSERT_GT (all.size(), 50000u);
            const auto expected = referenceResample (noise, inRate, outRate, all.size() / 2);
            double worst = 0.0;
            for (std::size_t i = 0; i < all.size(); ++i)
                worst = std::max (worst, std::abs (all[i] - expected[i]));
            EXPECT_LT (worst, 1e-6) << "kernel " << k << ", " << inRate << " -> " << outRate;
        }
}

namespace
{
// 64-byte aligned floats with a vector's worth of room past the end, as the
// resampler hands its kernels.
struct AlignedNoise
{
    explicit AlignedNoise (std::size_t count, uint32_t seed) : storage (count + 32)
    {
        // The offset counts the floats needed to reach the next 64-byte boundary. For example, an
        // address 16 bytes past a boundary needs (64 - 16) % 64 = 48 bytes, or 12 floats. At most
        // 15 floats are skipped, so the 32 extra floats always leave at least 17 past the end.
        const auto offset = (64 - reinterpret_cast<std::uintptr_t> (storage.data()) % 64) % 64 / sizeof (float);
        data = storage.data() + offset;
        for (std::size_t i = 0; i < count; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            data[i] = (float) (seed >> 8) / (float) (1u << 23) - 1.0f;
        }
    }

    std::vector<float> storage;
    float* data;
};
} // namespace

// Each kernel called directly from odd and even starts with small and large
// room: the same frames as the portable one, as many of them, ending at the
// same output frame.
TEST (PreviewResampler, EveryKernelRendersTheSameFramesFromAnyStart)
{
    const auto available = PreviewResampler::kernelsForThisCpu();
    if (available.count == 1)
        GTEST_SKIP() << "this CPU runs the portable kernel only";

    // Histories of 32 lengths in a row, so that every kernel's last group of
    // frames meets the end of the history at each of its places.
    constexpr int64_t base = 200, fewestFrames = 1500, mostFrames = fewestFrames + 31;
    // The table is random rather than a real filter. The kernels are only compared with one
    // another, so any coefficients serve.
    const AlignedNoise table (PreviewResampler::phases * PreviewResampler::taps, 3), left (mostFrames, 4), right (mostFrames, 5);
    for (const double ratio : { 0.5, 2.0, 44100.0 / 48000.0, 48000.0 / 44100.0, 88200.0 / 48000.0, 48000.0 / 88200.0 })
        for (int64_t heldFrames = fewestFrames; heldFrames <= mostFrames; ++heldFrames)
            for (const int64_t start : { 0, 1, 130 })
                for (const std::size_t capacity : { 1u, 65u, 4000u })
                {
                    // Output frames reading before the history are not asked for.
                    const int64_t from = (int64_t) std::ceil ((double) (base + PreviewResampler::lookBehind) / ratio) + start;
                    // The history holds frames base to base + heldFrames; its held length changes
                    // by one frame per pass, across 32 lengths.
                    const PreviewResampler::History history { table.data, left.data, right.data, base, base + heldFrames, ratio };
                    std::vector<float> expected (capacity * 2), actual (capacity * 2);
                    int64_t expectedEnd = from;
                    // Each kernel advances end past the frames it wrote and returns how many it
                    // wrote, at most capacity. The portable kernel's result is the reference for
                    // the others.
                    const auto expectedCount = available.kernels[0](history, expectedEnd, expected.data(), capacity);
                    ASSERT_GT (expectedCount, 0u);
                    for (int k = 1; k < available.count; ++k)
                    {
                        int64_t end = from;
                        const auto count = available.kernels[k](history, end, actual.data(), capacity);
                        // The count and the end frame must match exactly; the samples may differ
                        // by at most 1e-5, since full-scale random taps collect more rounding
                        // error than a normalised filter does.
                        ASSERT_EQ (count, expectedCount) << "kernel " << k << ", ratio " << ratio << ", start " << from << ", room " << capacity;
                        EXPECT_EQ (end, expectedEnd);
                        double worst = 0.0;
                        for (std::size_t i = 0; i < count * 2; ++i)
                            worst = std::max (worst, (double) std::abs (actual[i] - expected[i]));
                        EXPECT_LT (worst, 1e-5) << "kernel " << k << ", ratio " << ratio << ", start " << from << ", room " << capacity;
                    }
                }
}
