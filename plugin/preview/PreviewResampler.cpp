/*
 * Converts interleaved stereo from one rate to another. setRates builds the normalised filter
 * table and primes the planar history with lookBehind frames of silence. Each process call then
 * appends its block to that history and lets the chosen kernel render every output frame the
 * history can support. It finally drops history frames that no later output frame will read.
 * Output positions are counted by outputFrames across calls, so process must follow setRates and
 * blocks must arrive in stream order.
 */
#include "plugin/preview/PreviewResampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <immintrin.h>

namespace
{
constexpr std::size_t alignment = 64;
constexpr std::size_t vectorFloats = 16;
} // namespace

void PreviewResampler::AlignedFloats::allocate (std::size_t count)
{
    // The extra floats cover the vector read past the end, plus up to 64 bytes lost when the start
    // is rounded up; make_unique<float[]> value-initialises, so the buffer starts zeroed.
    storage = std::make_unique<float[]> (count + vectorFloats + alignment / sizeof (float));
    const auto address = reinterpret_cast<std::uintptr_t> (storage.get());
    // Rounds the address up to the next multiple of 64, e.g. 0x1008 + 63 = 0x1047, masked to
    // 0x1040.
    data = reinterpret_cast<float*> ((address + alignment - 1) & ~(std::uintptr_t) (alignment - 1));
}

PreviewResampler::PreviewResampler() : render (fastestKernel()) {}

PreviewResampler::~PreviewResampler() = default;

void PreviewResampler::setRates (double inRate, double outRate)
{
    ratio = inRate / outRate;
    outputFrames = 0;
    // Output frame 0 sits at input position 0, whose first tap is lookBehind frames earlier, so
    // the history starts at frame -31 with those frames zeroed.
    base = -lookBehind;
    reserveHistory ((std::size_t) lookBehind);
    std::fill_n (left.get(), lookBehind, 0.0f);
    std::fill_n (right.get(), lookBehind, 0.0f);
    historyFrames = (std::size_t) lookBehind;

    // The table size never changes, so it is allocated once and only refilled on later calls.
    if (table.get() == nullptr)
        table.allocate ((std::size_t) phases * taps);

    // Cut-off relative to the input Nyquist frequency.
    const double cutoff = 0.94 * std::min (1.0, outRate / inRate);
    const double pi = 3.14159265358979323846;

    for (int phase = 0; phase < phases; ++phase)
    {
        float* row = table.get() + rowOffset (phase);
        double sum = 0.0;
        for (int tap = 0; tap < taps; ++tap)
        {
            const double x = tap - lookBehind - phase / (double) phases;
            // At x = 0, sin(pi c x)/(pi x) tends to the cutoff c, so that value is used instead of
            // dividing by zero.
            const double sinc = std::abs (x) < 1e-12 ? cutoff : std::sin (pi * cutoff * x) / (pi * x);
            const double window = 0.5 + 0.5 * std::cos (pi * x / 32.0);
            row[tap] = (float) (sinc * window);
            sum += row[tap];
        }
        // Each row is scaled to sum to one, so a constant input comes out unchanged at every
        // phase.
        for (int tap = 0; tap < taps; ++tap)
            row[tap] = (float) (row[tap] / sum);
    }
}

void PreviewResampler::process (const float* in, int frames, std::vector<float>& out)
{
    if (ratio == 1.0)
    {
        out.assign (in, in + (std::size_t) frames * 2);
        return;
    }

    append (in, frames);
    const History history { table.get(), left.get(), right.get(), base, base + (int64_t) historyFrames, ratio };

    // Room for every frame this call can make, then trimmed to what it made.
    // Grown only, so that the frames about to be written are not zeroed first.
    const double lastPosition = (double) (history.end - lookAhead);
    // Frames up to the last position a row can be centred on, less those already made, plus two
    // for rounding; e.g. end 1000 and ratio 0.5 with 200 made gives ceil(968 / 0.5) - 200 + 2 =
    // 1738.
    const double estimate = std::ceil (lastPosition / ratio) - (double) outputFrames + 2.0;
    std::size_t made = 0;
    // If render fills the whole capacity, the estimate may have been short, so the capacity
    // doubles and rendering resumes where it stopped.
    for (auto capacity = (std::size_t) std::max (estimate, 2.0);; capacity *= 2)
    {
        if (out.size() < capacity * 2)
            out.resize (capacity * 2);
        made += render (history, outputFrames, out.data() + made * 2, capacity - made);
        if (made < capacity)
            break;
    }
    out.resize (made * 2);

    // The next output frame's first tap lies lookBehind frames before its whole position, so every
    // earlier frame can go.
    dropFramesBefore ((int64_t) std::floor ((double) outputFrames * ratio) - lookBehind);
}

// Room for `frames` history frames, keeping those held; grows only.
void PreviewResampler::reserveHistory (std::size_t frames)
{
    if (frames <= historyCapacity)
        return;
    // Growing to at least double keeps repeated appends to amortised linear cost.
    const auto capacity = std::max (frames, historyCapacity * 2);
    for (auto* channel : { &left, &right })
    {
        AlignedFloats grown;
        grown.allocate (capacity);
        if (channel->get() != nullptr)
            std::copy_n (channel->get(), historyFrames, grown.get());
        *channel = std::move (grown);
    }
    historyCapacity = capacity;
}

void PreviewResampler::append (const float* in, int frames)
{
    reserveHistory (historyFrames + (std::size_t) frames);
    float* const l = left.get() + historyFrames;
    float* const r = right.get() + historyFrames;
    const auto count = (std::size_t) frames;
    std::size_t i = 0;
    // Two loads cover four frames; shuffling the even lanes gives left and the odd lanes give
    // right.
    for (; i + 4 <= count; i += 4)
    {
        const __m128 first = _mm_loadu_ps (in + i * 2), second = _mm_loadu_ps (in + i * 2 + 4); // L R L R | L R L R
        _mm_storeu_ps (l + i, _mm_shuffle_ps (first, second, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (r + i, _mm_shuffle_ps (first, second, _MM_SHUFFLE (3, 1, 3, 1)));
    }
    for (; i < count; ++i)
    {
        l[i] = in[i * 2];
        r[i] = in[i * 2 + 1];
    }
    historyFrames += count;
}

// Only the rows still to come are kept: a few dozen frames move to the front.
void PreviewResampler::dropFramesBefore (int64_t frame)
{
    // A frame before base drops nothing, and one past the end drops the whole history.
    const auto drop = (std::size_t) std::clamp<int64_t> (frame - base, 0, (int64_t) historyFrames);
    if (drop == 0)
        return;
    const auto kept = historyFrames - drop;
    std::copy_n (left.get() + drop, kept, left.get());
    std::copy_n (right.get() + drop, kept, right.get());
    historyFrames = kept;
    base += (int64_t) drop;
}
