// Once warmed up, the helper's per-packet work (metering B, the stereo field,
// silent packets, feeding a recording) allocates nothing: every operator new
// of this test program is counted while it runs.
#include "helper/ReferenceMeterClient.h"
#include "helper/SondrelixClient.h"
#include "shared/StereoFieldSection.h"
#include "tests/helper/HelperTestWorld.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace
{
using namespace helper::testing;

TEST (HelperPerPacketPaths, AllocateNothingOnceWarmedUp)
{
    HelperWorld world;
    helper::HelperLog log { world.world };
    helper::LoopbackState loopback = world.loopbackState();
    helper::ReferenceMeterClient meterClient { world.world, log, loopback };
    helper::SondrelixClient sondrelixClient { world.world, log, loopback };
    auto meterSection = world.createMeterSection();
    auto sibling = world.createSondrelixSection();
    shared::storeShared (sibling->maxSeconds, 60);
    meterClient.tick (world.world.clock().wholeSecondMs());
    sondrelixClient.tick (world.world.clock().wholeSecondMs());
    meterClient.applyResetRequests();
    shared::storeShared (meterSection->referenceActive, 1u);
    auto stereo = world.openExistingStereoField();
    ASSERT_TRUE (stereo);
    shared::lockedIncrement (sibling->startCounter);

    std::vector<std::vector<std::byte>> packets;
    for (uint64_t p = 0; p < 300; ++p)
        packets.push_back (encodeSamples (sineFrames (48000.0, 2, 480, p * 480, 0.3), world.world.audioEndpoints().format));
    auto feed = [&] (std::size_t from, std::size_t to) {
        for (std::size_t p = from; p < to; ++p)
        {
            const platform::CapturePacket packet { packets[p].data(), 480, p % 50 == 49, std::nullopt };
            meterClient.meterPacket (packet, loopback.layout);
            sondrelixClient.recordingFeed (packet);
            world.world.clock().advanceMs (10);
        }
    };
    feed (0, 10);
    // The analyser takes the counter at its first packet; this change asks.
    shared::lockedIncrement (stereo->analysisRequest);
    feed (10, 20);
    ASSERT_EQ (shared::loadShared (sibling->recordingState), 1);

    const long before = testsupport::allocationsOnAllThreads();
    feed (20, 300);
    EXPECT_EQ (testsupport::allocationsOnAllThreads() - before, 0);
    EXPECT_GT (shared::loadShared (stereo->frame), 0);
    EXPECT_GT (shared::loadShared (meterSection->packetCount), 250);
}
} // namespace
