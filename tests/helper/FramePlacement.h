#pragma once

#include <algorithm>
#include <cstddef>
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

// Whether `whole` holds the frames of `part` as they stand, to 60 dB: tried
// only where its first hundredth of a second (at `rate`) matches that well,
// as the tones repeat.
inline bool playedSo (const std::vector<float>& whole, const std::vector<float>& part, double rate)
{
    const std::size_t head = std::min (part.size(), 2 * static_cast<std::size_t> (rate / 100));
    const double headBound = 1e-6 * energyOf (part, head);
    const double bound = 1e-6 * energyOf (part, part.size());
    for (std::size_t start = 0; start + part.size() <= whole.size(); start += 2)
        if (squaredError (whole, start, part, head, headBound) <= headBound
            && squaredError (whole, start, part, part.size(), bound) <= bound)
            return true;
    return false;
}
} // namespace helper::testing
