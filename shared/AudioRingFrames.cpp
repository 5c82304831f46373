/*
 * Implements the single-writer ring of stereo frames in the shared audio section. The writer fills
 * slots by absolute frame index, then publishes the running count with release; a reader acquires
 * the count first and only then fetches slots below it.
 */
#include "shared/AudioRingFrames.h"

#include "shared/SharedField.h"

#include <atomic>

namespace shared
{
namespace
{
float (&slotOf (AudioRingSection& ring, uint64_t frameIndex))[2]
{
    // Frame 65537 lands in slot 1, so a frame is overwritten once 65536 newer ones have been
    // written.
    return ring.frames[frameIndex % audioRingFrames];
}
} // namespace

void appendRingFrames (AudioRingSection& ring, std::span<const float> interleaved, uint32_t captureRate)
{
    const uint64_t start = loadShared (ring.framesWritten);
    const std::size_t frameCount = interleaved.size() / 2;
    for (std::size_t i = 0; i < frameCount; ++i)
    {
        auto& slot = slotOf (ring, start + i);
        storeShared (slot[0], interleaved[2 * i]);
        storeShared (slot[1], interleaved[2 * i + 1]);
    }
    storeShared (ring.captureRate, captureRate);
    // The count goes last, so a reader that acquires it also sees the slots and captureRate stored
    // before it.
    storeShared (ring.framesWritten, start + frameCount, std::memory_order_release);
}

uint64_t framesWrittenOf (AudioRingSection& ring)
{
    return loadShared (ring.framesWritten, std::memory_order_acquire);
}

RingFrame ringFrame (AudioRingSection& ring, uint64_t frameIndex)
{
    auto& slot = slotOf (ring, frameIndex);
    return { loadShared (slot[0]), loadShared (slot[1]) };
}
} // namespace shared
