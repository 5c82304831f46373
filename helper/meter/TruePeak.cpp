/*
 * Finds the largest true-peak value of a run four samples at a time with SSE. Each group of four
 * consecutive samples gets its three interpolations and its own magnitude in parallel lanes, and
 * lanes past the end of the run are zeroed. A running per-lane maximum is reduced to one float at
 * the end. The line layout the caller must give is the one the header states.
 */
#include "helper/meter/TruePeak.h"

#include <emmintrin.h>

namespace meter
{
namespace
{
// Of the three phase tables, the three-quarter one is the quarter one reversed and the half one is
// symmetric.
constexpr float quarterPhase[truePeakTaps] = { -0.00582639f, 0.04019477f, -0.1398249f, 0.8902301f,
                                               0.27437425f, -0.07673042f, 0.01815831f, -0.00057572f };
constexpr float halfPhase[truePeakTaps] = { -0.00345092f, 0.03918042f, -0.1462624f, 0.6105329f,
                                            0.6105329f, -0.1462624f, 0.03918042f, -0.00345092f };
constexpr float threeQuarterPhase[truePeakTaps] = { -0.00057572f, 0.01815831f, -0.07673042f, 0.27437425f,
                                                    0.8902301f, -0.1398249f, 0.04019477f, -0.00582639f };
constexpr int lanes = 4;

__m128 magnitude (__m128 x)
{
    // Clearing the sign bit of each lane gives its absolute value.
    return _mm_and_ps (x, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
}

// The value of four consecutive samples at once; each lane sums its taps in
// order h0..h7, as a one-sample loop would.
__m128 truePeakOfFour (const float* h)
{
    __m128 quarter = _mm_setzero_ps();
    __m128 half = _mm_setzero_ps();
    __m128 threeQuarter = _mm_setzero_ps();
    for (int k = 0; k < truePeakTaps; ++k)
    {
        // Lane j reads h[k + j], so the loop reaches h[10]: for the last group of a run this is
        // the room truePeakReadAhead promises.
        const __m128 tap = _mm_loadu_ps (h + k);
        quarter = _mm_add_ps (quarter, _mm_mul_ps (_mm_set1_ps (quarterPhase[k]), tap));
        half = _mm_add_ps (half, _mm_mul_ps (_mm_set1_ps (halfPhase[k]), tap));
        threeQuarter = _mm_add_ps (threeQuarter, _mm_mul_ps (_mm_set1_ps (threeQuarterPhase[k]), tap));
    }
    // Lane j here is h[7 + j], the newest of its eight samples, the sample x itself.
    const __m128 sample = _mm_loadu_ps (h + truePeakTaps - 1);
    return _mm_max_ps (_mm_max_ps (magnitude (quarter), magnitude (half)),
                       _mm_max_ps (magnitude (threeQuarter), magnitude (sample)));
}

// Lanes at or past `remaining` are set to 0.
__m128 firstLanes (__m128 values, int remaining)
{
    const __m128i index = _mm_set_epi32 (3, 2, 1, 0);
    const __m128i keep = _mm_cmplt_epi32 (index, _mm_set1_epi32 (remaining));
    return _mm_and_ps (values, _mm_castsi128_ps (keep));
}
} // namespace

float largestTruePeak (const float* line, int count)
{
    __m128 peak = _mm_setzero_ps();
    // With count 6, i = 0 uses all four lanes and i = 4 has remaining 2, so lanes 2 and 3 are
    // zeroed. Every value is at least 0, so the zeros never raise the peak. A count of 0 skips the
    // loop and returns 0.
    for (int i = 0; i < count; i += lanes)
        peak = _mm_max_ps (peak, firstLanes (truePeakOfFour (line + i), count - i));
    alignas (16) float lane[lanes];
    _mm_store_ps (lane, peak);
    float largest = lane[0];
    for (int k = 1; k < lanes; ++k)
        largest = lane[k] > largest ? lane[k] : largest;
    return largest;
}
} // namespace meter
