// The resampler's inner loops, one per instruction set, chosen at run time.
#include "plugin/preview/PreviewResampler.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <immintrin.h>

namespace
{
using History = PreviewResampler::History;
constexpr int taps = PreviewResampler::taps;
constexpr int phases = PreviewResampler::phases;
constexpr int lookBehind = PreviewResampler::lookBehind;
constexpr int lookAhead = PreviewResampler::lookAhead;

// Output frame k is the filter row for the fraction of k * ratio, over the
// taps around its whole part. Inlined into each kernel with its row.
template <void (*row) (const float*, const float*, const float*, float&, float&)>
inline std::size_t renderFrames (const History& history, int64_t& outputFrame, float* out, std::size_t capacity)
{
    std::size_t made = 0;
    auto frame = outputFrame;
    for (; made < capacity; ++made, ++frame)
    {
        // Positions are never negative, so truncation is the floor.
        const double position = (double) frame * history.ratio;
        const auto h = (int64_t) position;
        const auto whole = (double) h;
        if (h + lookAhead >= history.end)
            break;
        const int phase = std::min ((int) ((position - whole) * phases), phases - 1);
        const auto first = h - lookBehind - history.base;
        row (history.table + PreviewResampler::rowOffset (phase), history.left + first, history.right + first, out[made * 2],
             out[made * 2 + 1]);
    }
    outputFrame = frame;
    return made;
}

// Four lanes per channel; every CPU of this architecture has them.
inline void portableRow (const float* row, const float* left, const float* right, float& outLeft, float& outRight)
{
    __m128 sumLeft = _mm_setzero_ps(), sumRight = _mm_setzero_ps();
#pragma GCC unroll 16
    for (int tap = 0; tap < taps; tap += 4)
    {
        const __m128 c = _mm_load_ps (row + tap);
        sumLeft = _mm_add_ps (sumLeft, _mm_mul_ps (_mm_loadu_ps (left + tap), c));
        sumRight = _mm_add_ps (sumRight, _mm_mul_ps (_mm_loadu_ps (right + tap), c));
    }
    // Left in the low half, right in the high half, then each half summed.
    const __m128 halves = _mm_add_ps (_mm_unpacklo_ps (sumLeft, sumRight), _mm_unpackhi_ps (sumLeft, sumRight));
    const __m128 pair = _mm_add_ps (halves, _mm_movehl_ps (halves, halves));
    outLeft = _mm_cvtss_f32 (pair);
    outRight = _mm_cvtss_f32 (_mm_shuffle_ps (pair, pair, 1));
}

std::size_t portableFrames (const History& history, int64_t& outputFrame, float* out, std::size_t capacity)
{
    return renderFrames<portableRow> (history, outputFrame, out, capacity);
}

#pragma GCC push_options
#pragma GCC target("avx2,fma")

// Eight lanes per channel with fused multiply-adds, two sums per channel so
// that the additions do not wait on each other.
inline void wideRow (const float* row, const float* left, const float* right, float& outLeft, float& outRight)
{
    __m256 leftA = _mm256_setzero_ps(), leftB = _mm256_setzero_ps();
    __m256 rightA = _mm256_setzero_ps(), rightB = _mm256_setzero_ps();
#pragma GCC unroll 4
    for (int tap = 0; tap < taps; tap += 16)
    {
        const __m256 c0 = _mm256_load_ps (row + tap), c1 = _mm256_load_ps (row + tap + 8);
        leftA = _mm256_fmadd_ps (_mm256_loadu_ps (left + tap), c0, leftA);
        rightA = _mm256_fmadd_ps (_mm256_loadu_ps (right + tap), c0, rightA);
        leftB = _mm256_fmadd_ps (_mm256_loadu_ps (left + tap + 8), c1, leftB);
        rightB = _mm256_fmadd_ps (_mm256_loadu_ps (right + tap + 8), c1, rightB);
    }
    const __m256 sumLeft = _mm256_add_ps (leftA, leftB), sumRight = _mm256_add_ps (rightA, rightB);
    const __m256 mixed = _mm256_hadd_ps (sumLeft, sumRight); // l01 l23 r01 r23 | l45 l67 r45 r67
    const __m128 folded = _mm_add_ps (_mm256_castps256_ps128 (mixed), _mm256_extractf128_ps (mixed, 1));
    const __m128 pair = _mm_hadd_ps (folded, folded); // l r l r
    outLeft = _mm_cvtss_f32 (pair);
    outRight = _mm_cvtss_f32 (_mm_shuffle_ps (pair, pair, 1));
}

// Flattened, so that the loop and its row are compiled for these instructions.
__attribute__ ((flatten)) std::size_t wideFrames (const History& history, int64_t& outputFrame, float* out, std::size_t capacity)
{
    return renderFrames<wideRow> (history, outputFrame, out, capacity);
}

#pragma GCC pop_options

// Sixteen lanes. Unaligned 64-byte loads straddle cache lines and cost this
// loop most of its time, so the history is read as aligned vectors instead:
// the taps of a frame lie within five of them, which frames next to each other
// share, and they are shifted into place once for all the frames whose taps
// start at the same input frame. Sums are folded four frames at a time.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx2,fma")
// GCC 12's own AVX-512 helpers trip its uninitialised-use warning (their
// "undefined" source lanes).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

constexpr int laneBits = 4;
constexpr int lanes = 1 << laneBits;
constexpr int framesPerChunk = 64;

struct ChunkPositions
{
    alignas (64) int32_t first[framesPerChunk]; // history index of the first tap
    alignas (64) int32_t phase[framesPerChunk];
};

// The positions of up to `count` frames from `frame` on, eight at a time by
// the same arithmetic as the scalar loop; returns how many the history holds.
inline int positionsOf (const History& history, int64_t frame, int count, ChunkPositions& positions)
{
    const __m512d ratio = _mm512_set1_pd (history.ratio), phaseCount = _mm512_set1_pd (phases);
    const __m512i lastHeld = _mm512_set1_epi64 (history.end - lookAhead - 1);
    const __m512i firstTapOffset = _mm512_set1_epi64 (lookBehind + history.base);
    int held = 0;
    for (int i = 0; i < count; i += 8)
    {
        const __m512i frames = _mm512_add_epi64 (_mm512_set1_epi64 (frame + i), _mm512_setr_epi64 (0, 1, 2, 3, 4, 5, 6, 7));
        const __m512d position = _mm512_mul_pd (_mm512_cvtepi64_pd (frames), ratio);
        const __m512i whole = _mm512_cvttpd_epi64 (position);
        const __m512d fraction = _mm512_sub_pd (position, _mm512_cvtepi64_pd (whole));
        const __m256i phase = _mm256_min_epi32 (_mm512_cvttpd_epi32 (_mm512_mul_pd (fraction, phaseCount)), _mm256_set1_epi32 (phases - 1));
        _mm256_store_si256 ((__m256i*) (positions.first + i), _mm512_cvtepi64_epi32 (_mm512_sub_epi64 (whole, firstTapOffset)));
        _mm256_store_si256 ((__m256i*) (positions.phase + i), phase);
        const int run = std::countr_one ((unsigned) _mm512_cmple_epi64_mask (whole, lastHeld));
        held += std::min (run, count - i);
        if (run < 8)
            break;
    }
    return held;
}

// Five aligned vectors of one channel: the taps of any frame starting in the first.
struct Window
{
    __m512 v0, v1, v2, v3, v4;
};

// The 64 taps of one frame in one channel.
struct Taps
{
    __m512 v0, v1, v2, v3;
};

inline Window windowAt (const float* aligned)
{
    return { _mm512_load_ps (aligned), _mm512_load_ps (aligned + 16), _mm512_load_ps (aligned + 32), _mm512_load_ps (aligned + 48),
             _mm512_load_ps (aligned + 64) };
}

// The taps from lane `offset` of the window on.
inline Taps tapsFrom (const Window& window, int offset)
{
    const __m512i index = _mm512_add_epi32 (_mm512_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), _mm512_set1_epi32 (offset));
    return { _mm512_permutex2var_ps (window.v0, index, window.v1), _mm512_permutex2var_ps (window.v1, index, window.v2),
             _mm512_permutex2var_ps (window.v2, index, window.v3), _mm512_permutex2var_ps (window.v3, index, window.v4) };
}

// The frame's sums, four partial sums of each channel, as L R L R in every
// 128-bit lane: shuffles across those lanes compete with the multiply-adds
// for the same units on some CPUs, and shuffles within them do not.
inline __m512 frameSums (const float* row, const Taps& left, const Taps& right)
{
    const __m512 c0 = _mm512_load_ps (row), c1 = _mm512_load_ps (row + 16), c2 = _mm512_load_ps (row + 32), c3 = _mm512_load_ps (row + 48);
    const __m512 sumLeft = _mm512_fmadd_ps (left.v3, c3, _mm512_fmadd_ps (left.v2, c2, _mm512_fmadd_ps (left.v1, c1, _mm512_mul_ps (left.v0, c0))));
    const __m512 sumRight = _mm512_fmadd_ps (right.v3, c3, _mm512_fmadd_ps (right.v2, c2, _mm512_fmadd_ps (right.v1, c1, _mm512_mul_ps (right.v0, c0))));
    return _mm512_add_ps (_mm512_unpacklo_ps (sumLeft, sumRight), _mm512_unpackhi_ps (sumLeft, sumRight));
}

// First taps are never negative, so blocks and offsets are bit fields.
inline void sumChunk (const History& history, const ChunkPositions& positions, int count, __m512* sums)
{
    for (int i = 0; i < count;)
    {
        const int block = positions.first[i] >> laneBits;
        const Window leftWindow = windowAt (history.left + block * lanes), rightWindow = windowAt (history.right + block * lanes);
        do
        {
            const int first = positions.first[i];
            const int offset = first & (lanes - 1);
            const Taps left = tapsFrom (leftWindow, offset), right = tapsFrom (rightWindow, offset);
            do
            {
                sums[i] = frameSums (history.table + PreviewResampler::rowOffset (positions.phase[i]), left, right);
                ++i;
            } while (i < count && positions.first[i] == first);
        } while (i < count && positions.first[i] >> laneBits == block);
    }
}

// Two frames' sums (as frameSums leaves them) to L0 R0 L1 R1 in every
// 128-bit lane, each a quarter of the frames' totals.
inline __m512 foldTwo (__m512 first, __m512 second)
{
    return _mm512_add_ps (_mm512_shuffle_ps (first, second, 0x44), _mm512_shuffle_ps (first, second, 0xee));
}

// Four frames' sums to L0 R0 L1 R1 L2 R2 L3 R3.
inline __m256 foldFour (const __m512* sums)
{
    const __m512 first = foldTwo (sums[0], sums[1]), second = foldTwo (sums[2], sums[3]);
    // Quarters 0 + 1 and 2 + 3 of the first pair, then of the second.
    const __m512 halves = _mm512_add_ps (_mm512_shuffle_f32x4 (first, second, 0x88), _mm512_shuffle_f32x4 (first, second, 0xdd));
    return _mm256_add_ps (_mm512_castps512_ps256 (_mm512_shuffle_f32x4 (halves, halves, 0x08)),
                          _mm512_castps512_ps256 (_mm512_shuffle_f32x4 (halves, halves, 0x0d)));
}

inline void foldOne (__m512 sums, float* out)
{
    const __m256 halves = _mm256_add_ps (_mm512_castps512_ps256 (sums), _mm512_extractf32x8_ps (sums, 1));
    const __m128 quarters = _mm_add_ps (_mm256_castps256_ps128 (halves), _mm256_extractf128_ps (halves, 1)); // L R L R
    const __m128 pair = _mm_add_ps (quarters, _mm_movehl_ps (quarters, quarters));
    out[0] = _mm_cvtss_f32 (pair);
    out[1] = _mm_cvtss_f32 (_mm_shuffle_ps (pair, pair, 1));
}

inline void writeFrames (const __m512* sums, int count, float* out)
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
        _mm256_storeu_ps (out + i * 2, foldFour (sums + i));
    for (; i < count; ++i)
        foldOne (sums[i], out + i * 2);
}

inline std::size_t chunkedFrames (const History& history, int64_t& outputFrame, float* out, std::size_t capacity)
{
    ChunkPositions positions;
    __m512 sums[framesPerChunk];
    std::size_t made = 0;
    while (made < capacity)
    {
        const int wanted = (int) std::min<std::size_t> (framesPerChunk, capacity - made);
        const int count = positionsOf (history, outputFrame, wanted, positions);
        sumChunk (history, positions, count, sums);
        writeFrames (sums, count, out + made * 2);
        made += (std::size_t) count;
        outputFrame += count;
        if (count < wanted)
            break;
    }
    return made;
}

// Even and odd frames' L R pairs side by side: L R (even) L R (odd).
inline void pairFrames (__m512 evens, __m512 odds, __m512& low, __m512& high)
{
    const __m512d e = _mm512_castps_pd (evens), o = _mm512_castps_pd (odds);
    low = _mm512_castpd_ps (_mm512_unpacklo_pd (e, o));
    high = _mm512_castpd_ps (_mm512_unpackhi_pd (e, o));
}

// Sixteen input frames' outputs at twice their rate, frame 2k (row 0) and
// 2k + 1 (row 512) for each k, as L R L R from frame 2k on.
inline void writeDoubled (__m512 evenLeft, __m512 evenRight, __m512 oddLeft, __m512 oddRight, float* out)
{
    const __m512 evens0 = _mm512_unpacklo_ps (evenLeft, evenRight), evens1 = _mm512_unpackhi_ps (evenLeft, evenRight);
    const __m512 odds0 = _mm512_unpacklo_ps (oddLeft, oddRight), odds1 = _mm512_unpackhi_ps (oddLeft, oddRight);
    // Each holds four k, 4 apart: k, k + 4, k + 8, k + 12 from its first.
    __m512 k0, k1, k2, k3;
    pairFrames (evens0, odds0, k0, k1);
    pairFrames (evens1, odds1, k2, k3);
    const __m512 low01 = _mm512_shuffle_f32x4 (k0, k1, 0x44), low23 = _mm512_shuffle_f32x4 (k2, k3, 0x44);
    const __m512 high01 = _mm512_shuffle_f32x4 (k0, k1, 0xee), high23 = _mm512_shuffle_f32x4 (k2, k3, 0xee);
    _mm512_storeu_ps (out, _mm512_shuffle_f32x4 (low01, low23, 0x88));
    _mm512_storeu_ps (out + 16, _mm512_shuffle_f32x4 (low01, low23, 0xdd));
    _mm512_storeu_ps (out + 32, _mm512_shuffle_f32x4 (high01, high23, 0x88));
    _mm512_storeu_ps (out + 48, _mm512_shuffle_f32x4 (high01, high23, 0xdd));
}

// Sums of sixteen k's even and odd frames.
struct DoubledSums
{
    __m512 evenLeft, evenRight, oddLeft, oddRight;

    DoubledSums() : evenLeft (_mm512_setzero_ps()), evenRight (evenLeft), oddLeft (evenLeft), oddRight (evenLeft) {}

    void add (__m512 left, __m512 right, __m512 even, __m512 odd)
    {
        evenLeft = _mm512_fmadd_ps (left, even, evenLeft);
        oddLeft = _mm512_fmadd_ps (left, odd, oddLeft);
        evenRight = _mm512_fmadd_ps (right, even, evenRight);
        oddRight = _mm512_fmadd_ps (right, odd, oddRight);
    }

    void add (const DoubledSums& other)
    {
        evenLeft = _mm512_add_ps (evenLeft, other.evenLeft);
        evenRight = _mm512_add_ps (evenRight, other.evenRight);
        oddLeft = _mm512_add_ps (oddLeft, other.oddLeft);
        oddRight = _mm512_add_ps (oddRight, other.oddRight);
    }

    void write (float* out) const { writeDoubled (evenLeft, evenRight, oddLeft, oddRight, out); }
};

// Twice the input rate exactly: frames 2k and 2k + 1 read the same taps with
// rows 0 and 512, so k run one per lane with each coefficient spread over the
// lanes, and nothing is summed across lanes. Thirty-two k (64 frames) at a
// time share each coefficient; starts on an even frame.
inline std::size_t doubledRateFrames (const History& history, int64_t& outputFrame, float* out, std::size_t capacity)
{
    constexpr int perPass = 2 * 2 * lanes;
    const float* evenRow = history.table + PreviewResampler::rowOffset (0);
    const float* oddRow = history.table + PreviewResampler::rowOffset (phases / 2);
    std::size_t made = 0;
    for (; made + perPass <= capacity; made += perPass, outputFrame += perPass)
    {
        const int64_t k = outputFrame / 2;
        if (k + perPass / 2 - 1 + lookAhead >= history.end)
            break;
        const float* left = history.left + (k - lookBehind - history.base);
        const float* right = history.right + (k - lookBehind - history.base);
        DoubledSums first, second; // k and k + 16 on
        // Summed sixteen taps at a time, so that rounding does not build up
        // over a long chain.
        for (int block = 0; block < taps; block += lanes)
        {
            DoubledSums firstBlock, secondBlock;
#pragma GCC unroll 16
            for (int tap = block; tap < block + lanes; ++tap)
            {
                const __m512 even = _mm512_set1_ps (evenRow[tap]), odd = _mm512_set1_ps (oddRow[tap]);
                firstBlock.add (_mm512_loadu_ps (left + tap), _mm512_loadu_ps (right + tap), even, odd);
                secondBlock.add (_mm512_loadu_ps (left + tap + lanes), _mm512_loadu_ps (right + tap + lanes), even, odd);
            }
            first.add (firstBlock);
            second.add (secondBlock);
        }
        first.write (out + made * 2);
        second.write (out + made * 2 + 4 * lanes);
    }
    return made;
}

__attribute__ ((flatten)) std::size_t widestFrames (const History& history, int64_t& outputFrame, float* out, std::size_t capacity)
{
    std::size_t made = 0;
    if (history.ratio == 0.5)
    {
        if (outputFrame % 2 != 0)
            made += chunkedFrames (history, outputFrame, out, std::min<std::size_t> (capacity, 1));
        made += doubledRateFrames (history, outputFrame, out + made * 2, capacity - made);
    }
    return made + chunkedFrames (history, outputFrame, out + made * 2, capacity - made);
}

#pragma GCC diagnostic pop
#pragma GCC pop_options
} // namespace

PreviewResampler::Kernels PreviewResampler::kernelsForThisCpu()
{
    Kernels kernels { { portableFrames } };
    const bool hasWide = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    if (hasWide)
        kernels.kernels[kernels.count++] = wideFrames;
    if (hasWide && __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq"))
        kernels.kernels[kernels.count++] = widestFrames;
    return kernels;
}

PreviewResampler::Kernel PreviewResampler::fastestKernel()
{
    static const Kernel chosen = [] {
        const auto available = kernelsForThisCpu();
        return available.kernels[available.count - 1];
    }();
    return chosen;
}
