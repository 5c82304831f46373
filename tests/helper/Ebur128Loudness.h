#pragma once

#include <ebur128.h>

#include <cmath>
#include <vector>

namespace helper::testing
{
// Integrated loudness of interleaved float audio after libebur128, the
// independent reference.
inline double ebur128Integrated (const std::vector<float>& interleaved, unsigned channels, unsigned long rate)
{
    ebur128_state* state = ebur128_init (channels, rate, EBUR128_MODE_I);
    if (state == nullptr)
        return NAN;
    ebur128_add_frames_float (state, interleaved.data(), interleaved.size() / channels);
    double loudness = NAN;
    if (ebur128_loudness_global (state, &loudness) != EBUR128_SUCCESS)
        loudness = NAN;
    ebur128_destroy (&state);
    return loudness;
}
} // namespace helper::testing
