#include "plugin/preview/PreviewResampler.h"

#include <algorithm>
#include <cmath>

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
        out.push_back (renderTap (h - 31, phase, 0));
        out.push_back (renderTap (h - 31, phase, 1));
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

// The filter row `phase` over input frames first .. first + 63; frames before
// the stream's start count as silence.
float PreviewResampler::renderTap (int64_t first, int phase, int channel) const noexcept
{
    const int firstTap = (int) std::max<int64_t> (0, -first);
    const float* row = coefficients[phase];
    const float* input = history.data() + channel;
    const int64_t offset = first - base;

    float sum = 0.0f;
    for (int tap = firstTap; tap < taps; ++tap)
        sum += row[tap] * input[(offset + tap) * 2];
    return sum;
}
