#pragma once

#include "platform/LoopbackCapture.h"
#include "tests/support/Eventually.h"

#include <chrono>
#include <vector>

namespace helper::testing
{
enum class SilentPackets
{
    asZeros, // a silent packet stands for its frames of silence
    skipped, // only sound is kept
};

// Takes the packets a loopback capture holds now, as the helper does, until
// `samples` holds `wanted` interleaved stereo samples; false once the capture
// failed, as nothing more will come.
inline bool takeQueued (platform::LoopbackCapture& capture, std::vector<float>& samples, std::size_t wanted,
                        SilentPackets silent)
{
    while (samples.size() < wanted)
    {
        const auto size = capture.nextPacketSize();
        if (! size)
            return false;
        const auto packet = *size > 0 ? capture.getBuffer() : std::nullopt;
        if (! packet)
            return true;
        const auto* data = reinterpret_cast<const float*> (packet->data);
        if (data != nullptr && ! packet->silent)
            samples.insert (samples.end(), data, data + 2 * packet->frames);
        else if (silent == SilentPackets::asZeros)
            samples.insert (samples.end(), 2 * packet->frames, 0.0f);
        capture.releaseBuffer (packet->frames);
    }
    return true;
}

// The same until `wanted` samples came, the capture failed, or `timeout` passed.
inline std::vector<float> drainCapture (platform::LoopbackCapture& capture, std::size_t wanted,
                                        std::chrono::milliseconds timeout, SilentPackets silent)
{
    // Room up front: growing it would hold up the reading.
    std::vector<float> samples;
    samples.reserve (wanted);
    testsupport::eventually ([&] { return ! takeQueued (capture, samples, wanted, silent) || samples.size() >= wanted; },
                             timeout);
    return samples;
}

// Samples of a turned-down app, lifted back by the turn-down's 100 dB as the
// helper lifts them.
inline void liftTurnedDown (std::vector<float>& samples)
{
    for (auto& sample : samples)
        sample *= 1e5f;
}

// Lets go of every packet the capture holds now, so that what is taken next
// is sound from now on rather than a backlog.
inline void discardQueued (platform::LoopbackCapture& capture)
{
    for (auto size = capture.nextPacketSize(); size && *size > 0; size = capture.nextPacketSize())
    {
        const auto packet = capture.getBuffer();
        if (! packet)
            return;
        capture.releaseBuffer (packet->frames);
    }
}
} // namespace helper::testing
