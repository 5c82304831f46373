#pragma once

#include <cmath>

namespace meter
{
inline constexpr float loudnessFloor = -120.0f;   // a window not yet measured
inline constexpr float displayFloorLufs = -70.0f; // what readers are shown at most down to
inline constexpr float peakFloorDb = -100.0f;

// Non-finite input samples are measured as silence.
inline float finiteOrZero (float x)
{
    return std::isfinite (x) ? x : 0.0f;
}

// 10 log10(x) - 0.691, at least -120; -120 for zero, negative or non-finite energy.
inline double energyToLufs (double meanSquare)
{
    if (! (meanSquare > 0.0) || ! std::isfinite (meanSquare))
        return loudnessFloor;
    return std::fmax (10.0 * std::log10 (meanSquare) - 0.691, static_cast<double> (loudnessFloor));
}

// 20 log10(x) floored at -100; -100 for a value that is not positive.
inline float linearToDb (float value)
{
    return value > 0.0f ? std::fmax (20.0f * std::log10 (value), peakFloorDb) : peakFloorDb;
}

// A loudness shifted by gainDb for display: -70 when unmeasured, else at least -70.
inline float loudnessWithGain (float lufs, float gainDb)
{
    return lufs > loudnessFloor ? std::fmax (lufs + gainDb, displayFloorLufs) : displayFloorLufs;
}
} // namespace meter
