#pragma once

#include "shared/LoudnessFloor.h"

#include <cmath>

namespace meter
{
using shared::loudnessFloorLufs;
using shared::loudnessWithGain;
using shared::unmeasuredLufs;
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
        return unmeasuredLufs;
    return std::fmax (10.0 * std::log10 (meanSquare) - 0.691, static_cast<double> (unmeasuredLufs));
}

// 20 log10(x) floored at -100; -100 for a value that is not positive.
inline float linearToDb (float value)
{
    return value > 0.0f ? std::fmax (20.0f * std::log10 (value), peakFloorDb) : peakFloorDb;
}
} // namespace meter
