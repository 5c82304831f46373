#pragma once

#include "platform/sim/SimPlatform.h"
#include "shared/AudioRingFrames.h"
#include "shared/SectionOpeners.h"
#include "shared/SharedField.h"

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

// The helper's side of the audio ring, for tests: maps the ring in the same
// simulated world and writes frames of a signal at the capture rate.
class RingWriter
{
public:
    RingWriter (platform::sim::SimPlatform& world, uint32_t rate)
        : sim (world), ring (shared::openAudioRing (world.sections())), captureRate (rate)
    {
        write (0, constant (0.0f)); // publishes the capture rate
    }

    shared::AudioRingSection& section() { return *ring; }

    // The helper has silenced the reference app from the next frame on.
    void markSilenced() { shared::storeShared (ring->firstValidFrame, shared::framesWrittenOf (*ring) + 1); }
    void markNotSilenced() { shared::storeShared (ring->firstValidFrame, uint64_t { 0 }); }
    void stampHelper() { shared::storeShared (ring->helperStampMs, sim.clock().preciseMs()); }

    // Appends `frames` frames of signal(t) (t in seconds from the first frame).
    void write (int frames, const std::function<float (double)>& signal)
    {
        std::vector<float> interleaved ((size_t) frames * 2);
        for (int i = 0; i < frames; ++i)
        {
            const auto value = signal ((double) (written + (uint64_t) i) / captureRate);
            interleaved[(size_t) i * 2] = value;
            interleaved[(size_t) i * 2 + 1] = -value;
        }
        shared::appendRingFrames (*ring, interleaved, captureRate);
        written += (uint64_t) frames;
    }

    // Writes as many frames as `seconds` of capture hold, carrying the fraction.
    void writeSeconds (double seconds, const std::function<float (double)>& signal)
    {
        owed += seconds * captureRate;
        const auto whole = (int) owed;
        owed -= whole;
        if (whole > 0)
            write (whole, signal);
    }

    static std::function<float (double)> sine (double frequency, float amplitude)
    {
        return [=] (double t) { return amplitude * (float) std::sin (2.0 * std::numbers::pi * frequency * t); };
    }
    static std::function<float (double)> constant (float value)
    {
        return [=] (double) { return value; };
    }

private:
    platform::sim::SimPlatform& sim;
    shared::MappedSection<shared::AudioRingSection> ring;
    uint32_t captureRate;
    uint64_t written = 0;
    double owed = 0.0;
};
