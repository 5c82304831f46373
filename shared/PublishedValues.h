#pragma once

#include <algorithm>
#include <cmath>

// Values crossing a section come from measurements of outside audio (any
// sample the sound server hands over) or from a peer that may write anything.
// Writers publish only finite values in sane ranges; readers take a
// non-finite value as the field's default.
namespace shared
{
inline constexpr float loudestPublishedDb = 200.0f;
inline constexpr float largestPublishedMagnitude = 1e10f; // +200 dB
inline constexpr double largestPublishedMeanSquare = 1e20; // about +199 LUFS

// `value` within [lowest, highest]; NaN becomes `lowest`, infinities the bound
// on their side.
template <typename T>
T publishable (T value, T lowest, T highest)
{
    return std::isnan (value) ? lowest : std::clamp (value, lowest, highest);
}

// A level in dB within [floorDb, +200].
inline float publishableDb (float value, float floorDb)
{
    return publishable (value, floorDb, loudestPublishedDb);
}

// A linear magnitude within [0, 1e10].
inline float publishableMagnitude (float value)
{
    return publishable (value, 0.0f, largestPublishedMagnitude);
}

template <typename T>
T finiteOr (T value, T fallback)
{
    return std::isfinite (value) ? value : fallback;
}
} // namespace shared
