#pragma once

#include <cmath>

namespace shared
{
// BS.1770's absolute gate: blocks quieter than this never count towards a
// gated loudness.
inline constexpr float absoluteGateLufs = -70.0f;
// No gated loudness lies below the gate, so it is also the lowest loudness any
// reader is shown; the page shows it as no signal.
inline constexpr float loudnessFloorLufs = absoluteGateLufs;
// What a meter holds for a window it has not measured yet (and the least it
// computes from energy); below anything shown.
inline constexpr float unmeasuredLufs = -120.0f;

// A loudness shifted by gainDb for display: the floor when unmeasured, else at
// least the floor.
inline float loudnessWithGain (float lufs, float gainDb)
{
    return lufs > unmeasuredLufs ? std::fmax (lufs + gainDb, loudnessFloorLufs) : loudnessFloorLufs;
}
} // namespace shared
