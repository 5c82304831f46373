#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Stereo windowed-sinc resampler (1024 phases x 64 taps) that adds no
// positional shift: output frame k is the input at k * ratio.
class PreviewResampler
{
public:
    static constexpr int phases = 1024;
    static constexpr int taps = 64;

    static constexpr int lookBehind = 31; // input frames before an output position
    static constexpr int lookAhead = taps - lookBehind - 1;

    // Where a phase's row starts in the table. A row is four cache lines, so
    // in phase order rows whose phases agree modulo 16 share cache sets, and
    // the phases a rate meets often fall on few residues (the 80 of
    // 88.2 -> 48 kHz on 5 of 16): bits 5-8 are folded into the low four to
    // spread them.
    static constexpr std::ptrdiff_t rowOffset (int phase) { return (std::ptrdiff_t) (phase ^ ((phase >> 5) & 15)) * taps; }

    // The history an output run reads: planar channels, index i holding
    // stream frame base + i, up to (not including) stream frame end. Rows and
    // channels start on 64-byte boundaries, and a 16-float vector may be read
    // past a channel's end.
    struct History
    {
        const float* table; // rows placed by rowOffset
        const float* left;
        const float* right;
        int64_t base;
        int64_t end;
        double ratio;
    };

    // Renders output frames from `outputFrame` on, interleaved into `out`,
    // until the history runs out or `capacity` frames are made; returns how
    // many it made and moves `outputFrame` on by as many.
    using Kernel = std::size_t (*) (const History& history, int64_t& outputFrame, float* out, std::size_t capacity);

    PreviewResampler();
    ~PreviewResampler();

    void setRates (double inRate, double outRate);
    // Interleaved stereo in and out; `out` is cleared first.
    void process (const float* in, int frames, std::vector<float>& out);

    // The kernels this CPU can run, the portable one (every CPU has it) first
    // and the fastest last; the fastest is the one used.
    struct Kernels
    {
        Kernel kernels[3];
        int count = 1;
    };
    static Kernels kernelsForThisCpu();
    static Kernel fastestKernel();
    // For tests: renders with `kernel` from now on.
    void useKernel (Kernel kernel) { render = kernel; }

private:
    class AlignedFloats
    {
    public:
        // Zeroed and 64-byte aligned, with a 16-float vector of room past the
        // end; the old contents are not kept.
        void allocate (std::size_t count);
        float* get() const { return data; }

    private:
        std::unique_ptr<float[]> storage;
        float* data = nullptr;
    };

    void reserveHistory (std::size_t frames);
    void append (const float* in, int frames);
    void dropFramesBefore (int64_t frame);

    // Planar history; index i holds stream frame base + i. The stream starts
    // after `lookBehind` frames of silence, so no row reads before its start.
    AlignedFloats left, right;
    std::size_t historyFrames = 0, historyCapacity = 0;
    int64_t base = 0;
    AlignedFloats table; // phases x taps, placed by rowOffset
    Kernel render;
    double ratio = 1.0;
    int64_t outputFrames = 0;
};
