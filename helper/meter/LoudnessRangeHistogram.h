#pragma once

#include <array>
#include <cstdint>

namespace meter
{
// Short-term loudness values sampled once per measured second, in 0.1 dB
// bins (bin i stands for i * 0.1 - 110 LUFS), for the loudness range.
class LoudnessRangeHistogram
{
public:
    static constexpr int binCount = 1400;

    struct Range
    {
        float range = 0.0f;
        bool ready = false; // more than 9 values inside the gates
    };

    void clear();
    void add (float shortTermLufs);

    // Range between the 10th and 95th percentiles of the values above the
    // absolute gate (less gainDb) and the relative gate 20 LU below their mean.
    // Asked every packet, it is worked out again only when a value or the gain changed.
    Range compute (float gainDb);

    // The value of the first bin from `startBin` up at which the running count
    // reaches max(1, ceil(total * fraction)); -100 when none does.
    double rangePercentile (int startBin, uint64_t total, double fraction) const;

private:
    Range computeFromBins (float gainDb) const;

    bool rememberedValid = false;
    float rememberedGainDb = 0.0f;
    Range remembered;
    std::array<uint64_t, binCount> counts {};
    std::array<double, binCount> energies {};
};
} // namespace meter
