#pragma once

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace meter::testing
{
// libebur128 as the independent reference, fed the same packets as our meter.
class Ebur128Reference
{
public:
    Ebur128Reference (unsigned channels, unsigned long rate, int mode)
        : state (ebur128_init (channels, rate, mode), [] (ebur128_state* s) { ebur128_destroy (&s); })
    {
    }

    void add (const std::vector<float>& interleaved, size_t frames)
    {
        ebur128_add_frames_float (state.get(), interleaved.data(), frames);
    }

    double momentary() const { return read (ebur128_loudness_momentary); }
    double shortTerm() const { return read (ebur128_loudness_shortterm); }
    double integrated() const { return read (ebur128_loudness_global); }
    double range() const { return read (ebur128_loudness_range); }
    // Sample peaks over all channels (mode EBUR128_MODE_SAMPLE_PEAK): of the
    // whole stream, and of the frames of the last `add` only.
    double samplePeak() const { return channelMaximum (ebur128_sample_peak); }
    double lastAddPeak() const { return channelMaximum (ebur128_prev_sample_peak); }

private:
    double read (int (*getter) (ebur128_state*, double*)) const
    {
        double value = -HUGE_VAL;
        getter (state.get(), &value);
        return value;
    }

    double channelMaximum (int (*getter) (ebur128_state*, unsigned, double*)) const
    {
        double largest = 0.0;
        for (unsigned channel = 0; channel < state->channels; ++channel)
        {
            double peak = 0.0;
            if (getter (state.get(), channel, &peak) == EBUR128_SUCCESS)
                largest = std::max (largest, peak);
        }
        return largest;
    }

    std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> state;
};
} // namespace meter::testing
