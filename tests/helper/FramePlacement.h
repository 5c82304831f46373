#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

// Finding frames that a capture took in what the sink itself played, both
// interleaved stereo: a stream that ran dry at the server is missing from
// both, and only what differs from the sink is the capture's own fault.
namespace helper::testing
{
// The squared difference of the first `count` samples of `part` and of
// `whole` from `start` on, summed until it passes `stopAbove`.
inline double squaredError (const std::vector<float>& whole, std::size_t start, const std::vector<float>& part,
                            std::size_t count, double stopAbove)
{
    double error = 0.0;
    for (std::size_t i = 0; i < count && error <= stopAbove; ++i)
    {
        const double difference = static_cast<double> (part[i]) - whole[start + i];
        error += difference * difference;
    }
    return error;
}

inline double energyOf (const std::vector<float>& samples, std::size_t count)
{
    double energy = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        energy += static_cast<double> (samples[i]) * samples[i];
    return energy;
}

struct Placement
{
    std::size_t start = 0;
    double snrDb = 0.0; // identical frames read as 200 dB
};

// Where `part` stands in `whole`: of the places where its first hundredth of
// a second (at `rate`) matches to 60 dB (tones repeat), the one where the
// whole of it matches best.
inline std::optional<Placement> placeWithin (const std::vector<float>& whole, const std::vector<float>& part, double rate)
{
    const std::size_t head = std::min (part.size(), 2 * static_cast<std::size_t> (rate / 100));
    const double headBound = 1e-6 * energyOf (part, head);
    std::optional<std::size_t> best;
    double bestError = std::numeric_limits<double>::max();
    for (std::size_t start = 0; start + part.size() <= whole.size(); start += 2)
    {
        if (squaredError (whole, start, part, head, headBound) > headBound)
            continue;
        if (const double error = squaredError (whole, start, part, part.size(), bestError); error < bestError)
        {
            best = start;
            bestError = error;
        }
    }
    if (! best)
        return std::nullopt;
    const double energy = energyOf (part, part.size());
    return Placement { *best, 10.0 * std::log10 (energy / std::max (bestError, 1e-20 * energy)) };
}

// Whether the sink played `part` as it stands, to 60 dB.
inline bool playedSo (const std::vector<float>& whole, const std::vector<float>& part, double rate)
{
    const auto placed = placeWithin (whole, part, rate);
    return placed && placed->snrDb >= 60.0;
}
} // namespace helper::testing
