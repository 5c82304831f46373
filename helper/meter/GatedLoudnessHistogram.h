#pragma once

#include <array>
#include <cstdint>

namespace meter
{
// Every 400 ms window above -110 LUFS, counted in 0.1 dB bins with its
// energy, so that gated integrated loudness costs the same for any length.
class GatedLoudnessHistogram
{
public:
    static constexpr int binCount = 1400;

    void clear();
    void add (float windowLufs, double meanSquare);

    // Gated loudness plus offsetDb, the gates shifted so that they apply to
    // the loudness plus offset; the loudness floor when no window passes
    // them. Asked every packet, it is worked out again only when a window or
    // the offset changed.
    float integratedLoudness (float offsetDb);

private:
    struct GatedSum
    {
        uint64_t count = 0;
        double energy = 0.0;
    };
    GatedSum sumAbove (double gateLufs) const;
    float computeFromBins (float offsetDb) const;

    bool rememberedValid = false;
    float rememberedOffsetDb = 0.0f;
    float remembered = 0.0f;

    std::array<uint64_t, binCount> counts {};
    std::array<double, binCount> energies {};
};
} // namespace meter
