#include "AudioThreadWatch.h"
#include "PreviewHarness.h"

#include <gtest/gtest.h>

#include <mutex>

namespace
{
// Renders in blocks, counting only inside the preview's own calls.
AudioThreadWatch renderWatched (StreamingPreview& preview, PreviewSettings settings, int blocks, int blockSize, bool offline)
{
    std::vector<float> left ((std::size_t) blockSize, 0.25f), right ((std::size_t) blockSize, -0.25f);
    AudioThreadWatch total;
    for (int block = 0; block < blocks; ++block)
    {
        const auto counted = watchAudioThread ([&] { preview.process (left.data(), right.data(), blockSize, settings, offline); });
        total.allocations += counted.allocations;
        total.locks += counted.locks;
        total.sleeps += counted.sleeps;
    }
    return total;
}
} // namespace

TEST (AudioThreadWatch, SeesAllocationsLocksAndSleeps)
{
    std::mutex mutex;
    static int* volatile allocated = nullptr;
    const auto counted = watchAudioThread ([&] {
        allocated = new int (1);
        delete allocated;
        std::lock_guard lock (mutex);
        std::this_thread::sleep_for (std::chrono::microseconds (10));
    });
    EXPECT_EQ (counted.allocations, 1);
    EXPECT_EQ (counted.locks, 1);
    EXPECT_GE (counted.sleeps, 1);
}

// A codec that never finishes a block: in real time the audio thread still
// never allocates, locks or waits, through the stall and the full input ring.
TEST (AudioThread, RealTimeNeverWaitsForASlowCodec)
{
    auto script = std::make_shared<FakeCodecScript>();
    TestLatch gate;
    script->gate = &gate;
    {
        PreviewHarness harness (48000.0, fakeAacFactory (script));
        harness.useFakeCodec();
        const auto counted = renderWatched (harness.preview, harness.settings, 24, 512, false);

        // Offline rendering may wait (a second, here), and the watch sees it.
        EXPECT_GT (renderWatched (harness.preview, harness.settings, 1, 512, true).sleeps, 0);

        const auto more = renderWatched (harness.preview, harness.settings, 400, 512, false);
        EXPECT_EQ (counted.allocations + more.allocations, 0);
        EXPECT_EQ (counted.locks + more.locks, 0);
        EXPECT_EQ (counted.sleeps + more.sleeps, 0);
        EXPECT_EQ (harness.preview.error.load(), kPreviewInputRingFull); // the stall really happened
        gate.open();
    }
}

// Playing decoded audio: rendered offline so that the decoded frames are
// certainly there; only the waiting differs from real time.
TEST (AudioThread, PlayingDecodedAudioNeitherAllocatesNorLocks)
{
    PreviewHarness harness (44100.0, platform::makeLinuxAacTransforms);
    harness.usePreset (6);
    const auto counted = renderWatched (harness.preview, harness.settings, 200, 256, true);
    EXPECT_EQ (counted.allocations, 0);
    EXPECT_EQ (counted.locks, 0);
    EXPECT_TRUE (harness.preview.ready.load());
    EXPECT_EQ (harness.preview.underruns.load(), 0);
}
