#pragma once

#include "platform/Clock.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform
{
inline constexpr uint16_t formatTagPcm = 1;
inline constexpr uint16_t formatTagIeeeFloat = 3;
inline constexpr uint16_t formatTagExtensible = 0xFFFE;

// The shared-mode mix format of a render endpoint, as its packets carry it.
struct MixFormat
{
    double sampleRate = 0.0;
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;
    uint16_t formatTag = 0;
    bool extensibleSubtypeFloat = false; // extensible tag with the IEEE-float sub-format
};

// One packet of interleaved frames in the mix format.
struct CapturePacket
{
    const std::byte* data = nullptr; // may be null, then the packet is silent
    uint32_t frames = 0;
    bool silent = false;             // the system marked the packet as silence
    // When the system captured the first frame, on the clock's preciseMs
    // scale: a busy system hands packets on long after. Nothing when it
    // does not say.
    std::optional<int64_t> capturedMs;
};

// A started loopback client of one render endpoint. A packet handed out by
// getBuffer stays pending, and is handed out again, until it is released.
class LoopbackCapture
{
public:
    virtual ~LoopbackCapture() = default;
    // Frames in the next packet (0 when none waits); nothing once the capture
    // has failed for good (the device went away, the server died).
    virtual std::optional<uint32_t> nextPacketSize() = 0;
    // The pending packet; nothing when it cannot be read now.
    virtual std::optional<CapturePacket> getBuffer() = 0;
    virtual void releaseBuffer (uint32_t frames) = 0;
    virtual void stop() = 0;
    // Part of what the capture covers delivers nothing yet (a stream it just
    // began to follow): what that part plays meanwhile is not captured.
    virtual bool connecting() { return false; }
    // Returns once a packet waits or `milliseconds` have passed, whichever
    // comes first. Without a way to be woken, it sleeps them out.
    virtual void waitForPacket (Clock& clock, int milliseconds) { clock.sleepMs (milliseconds); }
};
} // namespace platform
