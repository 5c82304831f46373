#include "helper/meter/TruePeak.h"

#include <cmath>

namespace meter
{
namespace
{
constexpr float quarterPhase[truePeakTaps] = { -0.00582639f, 0.04019477f, -0.1398249f, 0.8902301f,
                                               0.27437425f, -0.07673042f, 0.01815831f, -0.00057572f };
constexpr float halfPhase[truePeakTaps] = { -0.00345092f, 0.03918042f, -0.1462624f, 0.6105329f,
                                            0.6105329f, -0.1462624f, 0.03918042f, -0.00345092f };
constexpr float threeQuarterPhase[truePeakTaps] = { -0.00057572f, 0.01815831f, -0.07673042f, 0.27437425f,
                                                    0.8902301f, -0.1398249f, 0.04019477f, -0.00582639f };

float interpolate (const float (&coefficients)[truePeakTaps], const float* h)
{
    float sum = 0.0f;
    for (int k = 0; k < truePeakTaps; ++k)
        sum += coefficients[k] * h[k];
    return sum;
}
} // namespace

float largestTruePeak (const float* line, int count)
{
    float peak = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const float* h = line + i;
        const float quarter = std::fabs (interpolate (quarterPhase, h));
        const float half = std::fabs (interpolate (halfPhase, h));
        const float threeQuarter = std::fabs (interpolate (threeQuarterPhase, h));
        const float sample = std::fabs (h[truePeakTaps - 1]);
        const float v = std::fmax (std::fmax (quarter, half), std::fmax (threeQuarter, sample));
        peak = v > peak ? v : peak;
    }
    return peak;
}
} // namespace meter
