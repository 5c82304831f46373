#pragma once

namespace meter
{
// Samples of history a channel keeps for the interpolator (h0 oldest .. h7 newest).
inline constexpr int truePeakTaps = 8;

// Samples a line may be read past its run: lay lines out with this much room.
inline constexpr int truePeakReadAhead = 3;

// `line` holds the 7 samples before the run followed by `count` finite samples
// and truePeakReadAhead more readable floats.
// For every sample x of the run, with h0..h7 the 8 samples ending at x, the
// value is the largest magnitude of x and of three 8-tap interpolations at
// 1/4, 1/2 and 3/4 of the way from h3 to h4. Returns the largest value (0 for
// an empty run).
float largestTruePeak (const float* line, int count);
} // namespace meter
