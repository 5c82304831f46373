#include "plugin/preview/PreviewResampler.h"

#include <algorithm>
#include <cmath>
#include <xmmintrin.h>

PreviewResampler::PreviewResampler() = default;

void PreviewResampler::setRates (double inRate, double outRate)
{
    ratio = inRate / outRate;
    history.clear();
    base = 0;
    outputFrames = 0;

    // Cut-off relative to the input Nyquist frequency.
    const double cutoff = 0.94 * std::min (1.0, outRate / inRate);
    const double pi = 3.14159265358979323846;

    for (int phase = 0; phase < phases; ++phase)
    {
        double sum = 0.0;
        for (int tap = 0; tap < taps; ++tap)
        {
            const double x = tap - 31 - phase / (double) phases;
            const double sinc = std::abs (x) < 1e-12 ? cutoff : std::sin (pi * cutoff * x) / (pi * x);
            const double window = 0.5 + 0.5 * std::cos (pi * x / 32.0);
            coefficients[phase][tap] = (float) (sinc * window);
            sum += coefficients[phase][tap];
        }
        for (auto& coefficient : coefficients[phase])
            coefficient = (float) (coefficient / sum);
    }
}

void PreviewResampler::process (const float* in, int frames, std::vector<float>& out)
{
    out.clear();
    if (ratio == 1.0)
    {
        out.assign (in, in + (std::size_t) frames * 2);
        return;
    }

    history.insert (history.end(), in, in + (std::size_t) frames * 2);
    const int64_t end = base + (int64_t) (history.size() / 2);

    for (;;)
    {
        const double position = (double) outputFrames * ratio;
        const auto h = (int64_t) std::floor (position);
        if (h + 32 >= end)
            break;

        const int phase = std::min ((int) ((position - (double) h) * phases), phases - 1);
        float left, right;
        renderFrame (h - 31, phase, left, right);
        out.push_back (left);
        out.push_back (right);
        ++outputFrames;
    }

    const int64_t keepFrom = std::max<int64_t> (0, (int64_t) std::floor ((double) outputFrames * ratio) - 31);
    const int64_t erase = std::min<int64_t> (keepFrom - base, (int64_t) (history.size() / 2));
    if (erase > 0)
    {
        history.erase (history.begin(), history.begin() + erase * 2);
        base += erase;
    }
}

// The filter row `phase` over input frames first .. first + 63, both
// channels at once, four single-precision lanes (left, right of two frames);
// frames before the stream's start count as silence.
void PreviewResampler::renderFrame (int64_t first, int phase, float& left, float& right) const noexcept
{
    const float* row = coefficients[phase];
    const float* input = history.data();
    const int64_t offset = first - base;

    int tap = (int) std::max<int64_t> (0, -first);
    __m128 sumEven = _mm_setzero_ps();
    __m128 sumOdd = _mm_setzero_ps();
    for (; tap + 4 <= taps; tap += 4)
    {
        const __m128 c = _mm_loadu_ps (row + tap);
        const float* frames = input + (offset + tap) * 2;
        sumEven = _mm_add_ps (sumEven, _mm_mul_ps (_mm_loadu_ps (frames), _mm_unpacklo_ps (c, c)));
        sumOdd = _mm_add_ps (sumOdd, _mm_mul_ps (_mm_loadu_ps (frames + 4), _mm_unpackhi_ps (c, c)));
    }

    alignas (16) float lanes[4];
    _mm_store_ps (lanes, _mm_add_ps (sumEven, sumOdd));
    left = lanes[0] + lanes[2];
    right = lanes[1] + lanes[3];

    for (; tap < taps; ++tap)
    {
        left += row[tap] * input[(offset + tap) * 2];
        right += row[tap] * input[(offset + tap) * 2 + 1];
    }
}
