#pragma once

#include "tests/helper/meter/Ebur128Reference.h"

#include <vector>

namespace helper::testing
{
// Integrated loudness of interleaved float audio after libebur128, the
// independent reference.
inline double ebur128Integrated (const std::vector<float>& interleaved, unsigned channels, unsigned long rate)
{
    meter::testing::Ebur128Reference reference (channels, rate, EBUR128_MODE_I);
    reference.add (interleaved, interleaved.size() / channels);
    return reference.integrated();
}
} // namespace helper::testing
