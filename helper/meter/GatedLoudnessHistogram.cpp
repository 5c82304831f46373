/*
 * add files each window's loudness into 0.1 dB bins from -110 LUFS, keeping a count and the summed
 * mean-square energy per bin. integratedLoudness then gates over the bins, not over every window:
 * the absolute gate first, then a relative gate 10 dB below that first result. The result is
 * cached until add or clear runs or the offset changes.
 */
#include "helper/meter/GatedLoudnessHistogram.h"

#include "helper/meter/LoudnessMath.h"

#include <algorithm>
#include <cmath>

namespace meter
{
namespace
{
constexpr double lowestBinLufs = -110.0;
constexpr double binWidthDb = 0.1;

double binCentreLufs (int bin)
{
    return (bin + 0.5) * binWidthDb + lowestBinLufs;
}
} // namespace

void GatedLoudnessHistogram::clear()
{
    rememberedValid = false;
    counts.fill (0);
    energies.fill (0.0);
}

void GatedLoudnessHistogram::add (float windowLufs, double meanSquare)
{
    // The negated comparison also rejects NaN.
    if (! (windowLufs > -110.0f))
        return;
    // The bin is the truncated 0.1 dB step: -23.05 LUFS gives position 869.5 and bin 869, whose
    // centre is -23.05. Anything above +30 LUFS lands in the last bin.
    const double position = (static_cast<double> (windowLufs) - lowestBinLufs) / binWidthDb;
    const int bin = std::clamp (static_cast<int> (position), 0, binCount - 1);
    rememberedValid = false;
    counts[static_cast<size_t> (bin)] += 1;
    energies[static_cast<size_t> (bin)] += meanSquare;
}

GatedLoudnessHistogram::GatedSum GatedLoudnessHistogram::sumAbove (double gateLufs) const
{
    GatedSum sum;
    for (int bin = 0; bin < binCount; ++bin)
    {
        // The whole bin is in or out, depending on where its centre lies against the gate.
        if (binCentreLufs (bin) > gateLufs)
        {
            sum.count += counts[static_cast<size_t> (bin)];
            sum.energy += energies[static_cast<size_t> (bin)];
        }
    }
    return sum;
}

float GatedLoudnessHistogram::integratedLoudness (float offsetDb)
{
    if (! rememberedValid || offsetDb != rememberedOffsetDb)
    {
        remembered = computeFromBins (offsetDb);
        rememberedOffsetDb = offsetDb;
        rememberedValid = true;
    }
    return remembered;
}

float GatedLoudnessHistogram::computeFromBins (float offsetDb) const
{
    const float absoluteGate = shared::absoluteGateLufs - offsetDb;
    const GatedSum ungated = sumAbove (absoluteGate);
    if (ungated.count == 0)
        return loudnessFloorLufs;

    const auto firstPass = static_cast<float> (energyToLufs (ungated.energy / static_cast<double> (ungated.count)));
    // The relative gate never falls below the absolute gate.
    const float relativeGate = std::fmax (firstPass - 10.0f, absoluteGate);
    const GatedSum gated = sumAbove (relativeGate);
    if (gated.count == 0)
        return loudnessFloorLufs;

    const auto loudness = static_cast<float> (energyToLufs (gated.energy / static_cast<double> (gated.count)));
    return loudnessWithGain (loudness, offsetDb);
}
} // namespace meter
