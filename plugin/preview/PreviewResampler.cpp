#include "plugin/preview/PreviewResampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <immintrin.h>

namespace
{
constexpr std::size_t tableAlignment = 64;
constexpr int taps = PreviewResampler::taps;
constexpr int phases = PreviewResampler::phases;

// Output frame k is the filter row for the fraction of k * ratio, over the
// taps around its whole part. Inlined into each kernel with its row.
template <void (*row) (const float*, const float*, const float*, float&, float&)>
inline std::size_t renderFrames (const PreviewResampler::History& history, int64_t& outputFrame, float* out, std::size_t capacity)
{
    std::size_t made = 0;
    auto frame = outputFrame;
    for (; made < capacity; ++made, ++frame)
    {
        // Positions are never negative, so truncation is the floor.
        const double position = (double) frame * history.ratio;
        const auto h = (int64_t) position;
        const auto whole = (double) h;
        if (h + PreviewResampler::lookAhead >= history.end)
            break;
        const int phase = std::min ((int) ((position - whole) * phases), phases - 1);
        const auto first = h - PreviewResampler::lookBehind - history.base;
        row (history.table + (std::ptrdiff_t) phase * taps, history.left + first, history.right + first, out[made * 2],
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

// Eight lanes per channel with fused multiply-adds, two sums per channel so
// that the additions do not wait on each other.
__attribute__ ((target ("avx2,fma"))) inline void wideRow (const float* row, const float* left, const float* right,
                                                            float& outLeft, float& outRight)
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

// Sixteen lanes per channel, two sums per channel. GCC 12's own AVX-512
// helpers trip its uninitialised-use warning (their "undefined" source lanes).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__ ((target ("avx512f,avx2,fma"))) inline void widestRow (const float* row, const float* left, const float* right,
                                                                      float& outLeft, float& outRight)
{
    __m512 leftA = _mm512_setzero_ps(), leftB = _mm512_setzero_ps();
    __m512 rightA = _mm512_setzero_ps(), rightB = _mm512_setzero_ps();
#pragma GCC unroll 2
    for (int tap = 0; tap < taps; tap += 32)
    {
        const __m512 c0 = _mm512_load_ps (row + tap), c1 = _mm512_load_ps (row + tap + 16);
        leftA = _mm512_fmadd_ps (_mm512_loadu_ps (left + tap), c0, leftA);
        rightA = _mm512_fmadd_ps (_mm512_loadu_ps (right + tap), c0, rightA);
        leftB = _mm512_fmadd_ps (_mm512_loadu_ps (left + tap + 16), c1, leftB);
        rightB = _mm512_fmadd_ps (_mm512_loadu_ps (right + tap + 16), c1, rightB);
    }
    const __m512 sumLeft = _mm512_add_ps (leftA, leftB), sumRight = _mm512_add_ps (rightA, rightB);
    // Left's halves in the low half, right's in the high half.
    const __m512 halves = _mm512_add_ps (_mm512_shuffle_f32x4 (sumLeft, sumRight, 0x44), _mm512_shuffle_f32x4 (sumLeft, sumRight, 0xee));
    const __m256 lr = _mm256_hadd_ps (_mm512_castps512_ps256 (halves), _mm512_castps512_ps256 (_mm512_shuffle_f32x4 (halves, halves, 0xee)));
    const __m128 folded = _mm_add_ps (_mm256_castps256_ps128 (lr), _mm256_extractf128_ps (lr, 1));
    const __m128 pair = _mm_hadd_ps (folded, folded);
    outLeft = _mm_cvtss_f32 (pair);
    outRight = _mm_cvtss_f32 (_mm_shuffle_ps (pair, pair, 1));
}

std::size_t portableFrames (const PreviewResampler::History& history, int64_t& outputFrame, float* out, std::size_t capacity)
{
    return renderFrames<portableRow> (history, outputFrame, out, capacity);
}

// Flattened, so that the loop and its row are compiled for these instructions.
__attribute__ ((target ("avx2,fma"), flatten)) std::size_t wideFrames (const PreviewResampler::History& history,
                                                                       int64_t& outputFrame, float* out, std::size_t capacity)
{
    return renderFrames<wideRow> (history, outputFrame, out, capacity);
}

__attribute__ ((target ("avx512f,avx2,fma"), flatten)) std::size_t widestFrames (const PreviewResampler::History& history,
                                                                                  int64_t& outputFrame, float* out, std::size_t capacity)
{
    return renderFrames<widestRow> (history, outputFrame, out, capacity);
}
#pragma GCC diagnostic pop
} // namespace

PreviewResampler::PreviewResampler() : render (fastestKernel()) {}

PreviewResampler::~PreviewResampler() = default;

PreviewResampler::Kernels PreviewResampler::kernelsForThisCpu()
{
    Kernels kernels { { portableFrames } };
    const bool hasWide = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    if (hasWide)
        kernels.kernels[kernels.count++] = wideFrames;
    if (hasWide && __builtin_cpu_supports ("avx512f"))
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

void PreviewResampler::setRates (double inRate, double outRate)
{
    ratio = inRate / outRate;
    outputFrames = 0;
    base = -lookBehind;
    reserveHistory ((std::size_t) lookBehind);
    std::fill_n (left.get(), lookBehind, 0.0f);
    std::fill_n (right.get(), lookBehind, 0.0f);
    historyFrames = (std::size_t) lookBehind;

    if (coefficients == nullptr)
    {
        const auto floats = (std::size_t) phases * taps + tableAlignment / sizeof (float);
        coefficients = std::make_unique<float[]> (floats);
        auto address = reinterpret_cast<std::uintptr_t> (coefficients.get());
        table = reinterpret_cast<float*> ((address + tableAlignment - 1) & ~(std::uintptr_t) (tableAlignment - 1));
    }

    // Cut-off relative to the input Nyquist frequency.
    const double cutoff = 0.94 * std::min (1.0, outRate / inRate);
    const double pi = 3.14159265358979323846;

    for (int phase = 0; phase < phases; ++phase)
    {
        float* row = table + (std::size_t) phase * taps;
        double sum = 0.0;
        for (int tap = 0; tap < taps; ++tap)
        {
            const double x = tap - lookBehind - phase / (double) phases;
            const double sinc = std::abs (x) < 1e-12 ? cutoff : std::sin (pi * cutoff * x) / (pi * x);
            const double window = 0.5 + 0.5 * std::cos (pi * x / 32.0);
            row[tap] = (float) (sinc * window);
            sum += row[tap];
        }
        for (int tap = 0; tap < taps; ++tap)
            row[tap] = (float) (row[tap] / sum);
    }
}

void PreviewResampler::process (const float* in, int frames, std::vector<float>& out)
{
    if (ratio == 1.0)
    {
        out.assign (in, in + (std::size_t) frames * 2);
        return;
    }

    append (in, frames);
    const History history { table, left.get(), right.get(), base, base + (int64_t) historyFrames, ratio };

    // Room for every frame this call can make, then trimmed to what it made.
    // Grown only, so that the frames about to be written are not zeroed first.
    const double lastPosition = (double) (history.end - lookAhead);
    const double estimate = std::ceil (lastPosition / ratio) - (double) outputFrames + 2.0;
    std::size_t made = 0;
    for (auto capacity = (std::size_t) std::max (estimate, 2.0);; capacity *= 2)
    {
        if (out.size() < capacity * 2)
            out.resize (capacity * 2);
        made += render (history, outputFrames, out.data() + made * 2, capacity - made);
        if (made < capacity)
            break;
    }
    out.resize (made * 2);

    dropFramesBefore ((int64_t) std::floor ((double) outputFrames * ratio) - lookBehind);
}

// Room for `frames` history frames, keeping those held; grows only.
void PreviewResampler::reserveHistory (std::size_t frames)
{
    if (frames <= historyCapacity)
        return;
    const auto capacity = std::max (frames, historyCapacity * 2);
    for (auto* channel : { &left, &right })
    {
        auto grown = std::make_unique<float[]> (capacity);
        std::copy_n (channel->get(), historyFrames, grown.get());
        *channel = std::move (grown);
    }
    historyCapacity = capacity;
}

void PreviewResampler::append (const float* in, int frames)
{
    reserveHistory (historyFrames + (std::size_t) frames);
    float* const l = left.get() + historyFrames;
    float* const r = right.get() + historyFrames;
    for (std::size_t i = 0; i < (std::size_t) frames; ++i)
    {
        l[i] = in[i * 2];
        r[i] = in[i * 2 + 1];
    }
    historyFrames += (std::size_t) frames;
}

// Only the rows still to come are kept: a few dozen frames move to the front.
void PreviewResampler::dropFramesBefore (int64_t frame)
{
    const auto drop = (std::size_t) std::clamp<int64_t> (frame - base, 0, (int64_t) historyFrames);
    if (drop == 0)
        return;
    const auto kept = historyFrames - drop;
    std::copy_n (left.get() + drop, kept, left.get());
    std::copy_n (right.get() + drop, kept, right.get());
    historyFrames = kept;
    base += (int64_t) drop;
}
