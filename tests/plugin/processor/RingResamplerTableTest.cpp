/*
 * Checks the resampling table built from a capture rate and an output rate. The Bessel helper is
 * compared with std::cyl_bessel_i, and each of the phaseCount + 1 rows of tapCount taps must sum
 * to one. Equal rates must give a pure delay, and reading a 96 kHz capture at 48 kHz must leave
 * almost nothing at the capture Nyquist frequency.
 */
#include "plugin/processor/RingResamplerTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

TEST (RingResamplerTableTest, BesselSeriesMatchesTheStandardLibrary)
{
    // The tolerance is relative, 1e-9 of the reference value, because I0 grows fast: at x = 9 it
    // is already above a thousand.
    for (const double x : { 0.0, 0.5, 1.0, 3.7, 9.0 })
        EXPECT_NEAR (besselI0 (x), std::cyl_bessel_i (0.0, x), 1e-9 * std::cyl_bessel_i (0.0, x)) << x;
}

TEST (RingResamplerTableTest, EveryRowHasUnityGain)
{
    const RingResamplerTable table (44100.0, 48000.0);
    // The table holds one row beyond the last phase, so row (phaseCount) exists and can be read by
    // the loop below.
    ASSERT_EQ (table.taps.size(), (size_t) (RingResamplerTable::phaseCount + 1) * RingResamplerTable::tapCount);
    for (int p = 0; p <= RingResamplerTable::phaseCount; ++p)
    {
        const auto* row = table.row (p);
        const auto sum = std::accumulate (row, row + RingResamplerTable::tapCount, 0.0);
        EXPECT_NEAR (sum, 1.0, 1e-6) << "phase " << p;
    }
}

TEST (RingResamplerTableTest, PhaseZeroIsTheCentreTapWhenNotDownsampling)
{
    const RingResamplerTable table (48000.0, 48000.0);
    const auto* row = table.row (0);
    // With equal rates and no fractional offset, the tap at centreTap is one and every other tap
    // is zero.
    for (int j = 0; j < RingResamplerTable::tapCount; ++j)
        EXPECT_NEAR (row[j], j == RingResamplerTable::centreTap ? 1.0f : 0.0f, 1e-6f) << j;
    // Row 256 is one whole frame later: the next tap.
    EXPECT_NEAR (table.row (RingResamplerTable::phaseCount)[RingResamplerTable::centreTap + 1], 1.0f, 1e-6f);
}

TEST (RingResamplerTableTest, DownsamplingLowersTheCutoff)
{
    // Reading a 96 kHz capture at 48 kHz must remove what lies above 24 kHz:
    // the taps' response at the capture Nyquist frequency (alternating signs) is small.
    const RingResamplerTable down (96000.0, 48000.0);
    const RingResamplerTable same (48000.0, 48000.0);
    const auto nyquistGain = [] (const RingResamplerTable& table) {
        double sum = 0.0;
        // Weighting the taps +1, -1, +1 and so on gives the filter's response at half the capture
        // rate. The centre-tap-only filter of equal rates gives 1 there, far above 0.1. A filter
        // cut off at 24 kHz for a 96 kHz capture must stay under 1e-3.
        for (int j = 0; j < RingResamplerTable::tapCount; ++j)
            sum += (j % 2 == 0 ? 1.0 : -1.0) * table.row (0)[j];
        return std::abs (sum);
    };
    EXPECT_LT (nyquistGain (down), 1e-3);
    EXPECT_GT (nyquistGain (same), 0.1);
}
