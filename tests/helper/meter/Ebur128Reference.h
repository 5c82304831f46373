#pragma once

#include <ebur128.h>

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

private:
    double read (int (*getter) (ebur128_state*, double*)) const
    {
        double value = -HUGE_VAL;
        getter (state.get(), &value);
        return value;
    }

    std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> state;
};
} // namespace meter::testing
