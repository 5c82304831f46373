/*
 * Fills 257 rows of 64 taps. Row p samples a Kaiser-windowed sinc at offsets j minus 31 minus
 * p/256, and each row is then scaled so its taps sum to 1. When the host rate is below the capture
 * rate, the cutoff drops to the ratio of the two.
 */
#include "plugin/processor/RingResamplerTable.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr double kaiserBeta = 9.0;
constexpr double windowHalfWidth = 32.0;

double windowedSinc (double x, double cutoff)
{
    // At x near 0, sin(pi·c·x)/(pi·x) tends to c, so c is used directly there.
    const auto sinc = std::abs (x) < 1e-9 ? cutoff
                                          : std::sin (std::numbers::pi * cutoff * x) / (std::numbers::pi * x);
    const auto t = x / windowHalfWidth;
    // Taps outside the ±32 window are zero. For example, j = 63 in row 0 gives x = 32 and t = 1.
    if (std::abs (t) >= 1.0)
        return 0.0;
    return sinc * besselI0 (kaiserBeta * std::sqrt (1.0 - t * t)) / besselI0 (kaiserBeta);
}

void normaliseRow (float* row, int count)
{
    double sum = 0.0;
    for (int j = 0; j < count; ++j)
        sum += row[j];
    // A row whose sum is nearly zero is left unscaled.
    if (std::abs (sum) > 1e-9)
        for (int j = 0; j < count; ++j)
            row[j] = (float) ((double) row[j] / sum);
}
} // namespace

double besselI0 (double x)
{
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k <= 31; ++k)
    {
        const auto factor = x / (2.0 * k);
        term *= factor * factor;
        sum += term;
        // The series stops once a term falls below 1e-12 of the running sum.
        if (term < 1e-12 * sum)
            break;
    }
    return sum;
}

RingResamplerTable::RingResamplerTable (double capture, double host)
    : captureRate (capture), hostRate (host), taps ((phaseCount + 1) * tapCount)
{
    // Example: capture 48000 and host 44100 give a cutoff of 0.91875. Upsampling keeps the cutoff
    // at 1.
    const auto cutoff = std::min (1.0, host / capture);
    // The loop runs to phaseCount inclusive to build the extra upper row.
    for (int p = 0; p <= phaseCount; ++p)
    {
        auto* r = taps.data() + p * tapCount;
        for (int j = 0; j < tapCount; ++j)
            r[j] = (float) windowedSinc (j - centreTap - (double) p / phaseCount, cutoff);
        normaliseRow (r, tapCount);
    }
}
