/*
 * Checks the shared stereo audio ring both through its accessors and byte by byte.
 * appendRingFrames takes interleaved left/right floats and stores each whole pair in the slot
 * given by the running frame count modulo the ring size. It then records the sample rate and the
 * new count. The fixture zero-fills the storage and initialises the ring before each test, so any
 * slot a test never writes reads 0.0f. The last test races a writer thread against a reader to
 * check that the count never runs ahead of the frames it covers.
 */
#include "shared/AudioRingFrames.h"

#include "shared/SectionInitialisers.h"
#include "tests/shared/SectionBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace shared;
using sectiontest::filledWith;
using sectiontest::readAt;
using sectiontest::writeAt;

namespace
{
// Byte offset of one float in the ring. Slots start at byte 328 and each holds a left and a right
// float, 8 bytes in all. For example, slot 2, channel 1 is 328 + 16 + 4 = 348.
std::size_t frameOffset (std::size_t slot, int channel)
{
    return 328 + 8 * slot + 4 * static_cast<std::size_t> (channel);
}

struct AudioRing : ::testing::Test
{
    AudioRing() { initialiseAudioRing (ring()); }
    AudioRingSection& ring() { return storage->section(); }

    std::unique_ptr<sectiontest::SectionStorage<AudioRingSection>> storage = filledWith<AudioRingSection> (0);
};
} // namespace

TEST_F (AudioRing, framesGoToTheirSlotsThenTheRateAndTheCount)
{
    // Three interleaved frames; the last one, (0.3, -0.3), is frame 2 and lands in slot 2.
    const std::vector<float> packet { 0.1f, -0.1f, 0.2f, -0.2f, 0.3f, -0.3f };
    appendRingFrames (ring(), packet, 48000);

    EXPECT_EQ (readAt<float> (storage->bytes, frameOffset (2, 0)), 0.3f);
    EXPECT_EQ (readAt<float> (storage->bytes, frameOffset (2, 1)), -0.3f);
    // The rate is a 32-bit word at byte 32 and the frame count a 64-bit word at byte 40.
    EXPECT_EQ (readAt<uint32_t> (storage->bytes, 32), 48000u);
    EXPECT_EQ (readAt<uint64_t> (storage->bytes, 40), 3u);
    EXPECT_EQ (framesWrittenOf (ring()), 3u);
    EXPECT_EQ (ringFrame (ring(), 1).left, 0.2f);
    EXPECT_EQ (ringFrame (ring(), 1).right, -0.2f);
}

TEST_F (AudioRing, theSlotIndexWrapsAtTheRingSize)
{
    // With the count starting at 65530, the ten frames take indexes 65530 to 65539. Frame 5 falls
    // in slot 65535 and frame 6 wraps to slot 0, so the ring has 65536 slots.
    writeAt<uint64_t> (storage->bytes, 40, 65530);
    std::vector<float> packet;
    for (int i = 0; i < 10; ++i)
        packet.insert (packet.end(), { static_cast<float> (i), -static_cast<float> (i) });
    appendRingFrames (ring(), packet, 44100);

    EXPECT_EQ (framesWrittenOf (ring()), 65540u);
    EXPECT_EQ (readAt<float> (storage->bytes, frameOffset (65535, 0)), 5.0f);
    EXPECT_EQ (readAt<float> (storage->bytes, frameOffset (0, 0)), 6.0f);
    EXPECT_EQ (readAt<float> (storage->bytes, frameOffset (3, 1)), -9.0f);
    // Index 65539 and index 3 name the same slot, so this reads frame 9's left value.
    EXPECT_EQ (ringFrame (ring(), 65536 + 3).left, 9.0f);
    // Slot 4 lies past the last frame written and keeps the zero fill.
    EXPECT_EQ (readAt<float> (storage->bytes, frameOffset (4, 0)), 0.0f);
    // Any index, however large, names a slot inside the ring.
    EXPECT_EQ (ringFrame (ring(), UINT64_MAX).left, 5.0f);
}

TEST_F (AudioRing, aTrailingHalfFrameIsNotWritten)
{
    // Three floats make one whole frame and half of another; only the whole frame is stored and
    // counted.
    appendRingFrames (ring(), std::vector<float> { 0.5f, 0.5f, 0.7f }, 48000);
    EXPECT_EQ (framesWrittenOf (ring()), 1u);
    EXPECT_EQ (readAt<float> (storage->bytes, frameOffset (1, 0)), 0.0f);
}

TEST_F (AudioRing, aReaderThatSeesTheCountSeesTheFramesBelowIt)
{
    constexpr int totalFrames = 60000; // less than one lap: no frame is overwritten
    constexpr int packetFrames = 7;
    std::atomic<bool> done { false };
    // Frame n, counted from 1, carries n on the left and -n on the right, so the frame at index
    // written - 1 must carry written. Packets of 7 give 8571 packets, or 59997 frames.
    std::thread writer ([&] {
        std::vector<float> packet (2 * packetFrames);
        for (int start = 0; start + packetFrames <= totalFrames; start += packetFrames)
        {
            for (int i = 0; i < packetFrames; ++i)
            {
                packet[2 * i] = static_cast<float> (start + i + 1);
                packet[2 * i + 1] = -static_cast<float> (start + i + 1);
            }
            appendRingFrames (ring(), packet, 48000);
        }
        done = true;
    });

    int missing = 0;
    while (! done)
    {
        const uint64_t written = framesWrittenOf (ring());
        if (written == 0)
            continue;
        // If the count became visible before its frames, this newest frame could still hold zero
        // or an older value and be counted as missing.
        const auto frame = ringFrame (ring(), written - 1);
        if (frame.left != static_cast<float> (written) || frame.right != -static_cast<float> (written))
            ++missing;
    }
    writer.join();
    EXPECT_EQ (missing, 0);
}
