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

// Takes a loopback capture's packets as the helper does until `wanted`
// interleaved stereo samples came, the capture failed, or `timeout` passed.
inline std::vector<float> drainCapture (platform::LoopbackCapture& capture, std::size_t wanted,
                                        std::chrono::milliseconds timeout, SilentPackets silent)
{
    std::vector<float> samples;
    testsupport::eventually (
        [&] {
            while (samples.size() < wanted)
            {
                const auto size = capture.nextPacketSize();
                if (! size)
                    return true; // the capture failed: nothing more will come
                const auto packet = *size > 0 ? capture.getBuffer() : std::nullopt;
                if (! packet)
                    return false;
                const auto* data = reinterpret_cast<const float*> (packet->data);
                if (data != nullptr && ! packet->silent)
                    samples.insert (samples.end(), data, data + 2 * packet->frames);
                else if (silent == SilentPackets::asZeros)
                    samples.insert (samples.end(), 2 * packet->frames, 0.0f);
                capture.releaseBuffer (packet->frames);
            }
            return true;
        },
        timeout);
    return samples;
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
