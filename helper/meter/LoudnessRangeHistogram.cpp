/*
 * add records short-term loudness values in 0.1 dB bins, rounded to the nearest bin, together with
 * their energy. compute first gates these: an absolute gate, then a relative gate 20 dB below the
 * mean of the values that passed. It returns the spread between the 10th and 95th percentile bins
 * of what is left, and marks the result as valid only when more than nine values remain. The
 * result is cached until add or clear runs or the gain changes.
 */
#include "helper/meter/LoudnessRangeHistogram.h"

#include "shared/LoudnessFloor.h"

#include <algorithm>
#include <cmath>

namespace meter
{
namespace
{
constexpr double rangeLowestBinLufs = -110.0;

double binLufs (int bin)
{
    return bin * 0.1 + rangeLowestBinLufs;
}
} // namespace

void LoudnessRangeHistogram::clear()
{
    rememberedValid = false;
    counts.fill (0);
    energies.fill (0.0);
}

void LoudnessRangeHistogram::add (float shortTermLufs)
{
    if (! (shortTermLufs > -110.0f))
        return;
    // Rounds to the nearest bin: -23.04 LUFS gives 869.6, so bin 870, read back as -23.0.
    const float position = std::round ((shortTermLufs + 110.0f) * 10.0f);
    const int bin = std::clamp (static_cast<int> (position), 0, binCount - 1);
    rememberedValid = false;
    counts[static_cast<size_t> (bin)] += 1;
    // Turns the loudness back into mean-square energy, the inverse of 10 log10(x) - 0.691.
    energies[static_cast<size_t> (bin)] += std::pow (10.0, (shortTermLufs + 0.691) / 10.0);
}

LoudnessRangeHistogram::Range LoudnessRangeHistogram::compute (float gainDb)
{
    if (! rememberedValid || gainDb != rememberedGainDb)
    {
        remembered = computeFromBins (gainDb);
        rememberedGainDb = gainDb;
        rememberedValid = true;
    }
    return remembered;
}

LoudnessRangeHistogram::Range LoudnessRangeHistogram::computeFromBins (float gainDb) const
{
    const double absoluteGate = shared::absoluteGateLufs - gainDb;
    uint64_t gatedCount = 0;
    double gatedEnergy = 0.0;
    for (int bin = 0; bin < binCount; ++bin)
    {
        if (binLufs (bin) > absoluteGate)
        {
            gatedCount += counts[static_cast<size_t> (bin)];
            gatedEnergy += energies[static_cast<size_t> (bin)];
        }
    }
    if (gatedCount == 0)
        return {};

    // The relative gate is 20 dB below the loudness of the mean energy of the values that passed
    // the absolute gate.
    const double relativeGate = 10.0 * std::log10 (gatedEnergy / static_cast<double> (gatedCount)) - 0.691 - 20.0;
    // Starts at the first bin above the higher of the two gates: a gate of -40.0 gives position
    // 700, so the start is bin 701, which is -39.9 LUFS.
    const double startPosition = std::floor ((std::max (relativeGate, absoluteGate) - rangeLowestBinLufs) * 10.0) + 1.0;
    const int start = static_cast<int> (std::clamp (startPosition, 0.0, static_cast<double> (binCount - 1)));

    uint64_t inRange = 0;
    for (int bin = start; bin < binCount; ++bin)
        inRange += counts[static_cast<size_t> (bin)];

    const double high = rangePercentile (start, inRange, 0.95);
    const double low = rangePercentile (start, inRange, 0.10);
    // The flag needs at least 10 values in the range.
    return { static_cast<float> (high - low), inRange > 9 };
}

double LoudnessRangeHistogram::rangePercentile (int startBin, uint64_t total, double fraction) const
{
    // Finds the bin holding the ceil(total * fraction)-th value, at least the first. With 20
    // values, 95% gives the 19th value and 10% gives the 2nd.
    const auto threshold = std::max<uint64_t> (1, static_cast<uint64_t> (std::ceil (static_cast<double> (total) * fraction)));
    uint64_t running = 0;
    for (int bin = std::max (startBin, 0); bin < binCount; ++bin)
    {
        running += counts[static_cast<size_t> (bin)];
        if (running >= threshold)
            return binLufs (bin);
    }
    // Reached only when no value lies in the range; both percentiles are then -100, so the range
    // is 0.
    return -100.0;
}
} // namespace meter
