/*
 * Checks MomentaryRingStage, which publishes one 400 ms mean square of the K-weighted channels per
 * 100 ms block into a ring of MomentaryHistoryEntry slots, together with a write index and a reset
 * marker. Ring owns that storage and hands the stage a view of pointers into it. The fixture
 * prepares the stage and feeds 10 ms packets of a 48 kHz stereo tone, each stamped with a receipt
 * time. The tests cover the entry grid and its time base, and restarts on a gap, a backwards clock
 * or an unmeasured packet. They also cover reset, non-finite samples, agreement with libebur128
 * and the block length at 44.1 kHz.
 */
#include "helper/meter/MomentaryRingStage.h"
#include "tests/helper/meter/Ebur128Reference.h"
#include "tests/helper/meter/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace meter::testing
{
namespace
{
constexpr double rate = 48000.0;
constexpr int packet = 480;
constexpr double packetMs = 10.0;
// Fractional, so exact equality on end times shows the fraction is carried through unrounded.
constexpr double startMs = 1765000000000.25; // a Unix time in fractional ms

struct Ring
{
    shared::MomentaryHistoryEntry slots[shared::momentaryHistorySlots] {};
    uint64_t writeIndex = 0;
    // Starts at 1 and prepare leaves it there; each restart in these tests moves it from 1 to 3.
    uint64_t resetMarker = 1;

    // The stage gets pointers to this Ring's members, so its writes land here and the Ring must
    // outlive any use of the view.
    shared::MomentaryHistory view() { return { slots, &writeIndex, &resetMarker }; }
    // Entry k sits in slot k modulo the slot count; sequences start at 1, so the first write goes
    // to slot 1.
    const shared::MomentaryHistoryEntry& entry (uint64_t k) const { return slots[k % shared::momentaryHistorySlots]; }
};

struct StageFixture : ::testing::Test
{
    Ring ring;
    MomentaryRingStage stage;
    Signal tone = sine (rate, 2, 3.0, 1000.0, 0.1);
    int offset = 0;

    void SetUp() override { stage.prepare (rate, ring.view()); }

    // Feeds the next packet of the tone, received at `timeMs`.
    void feed (double timeMs, bool measuring = true, int frames = packet)
    {
        PacketView view (tone, offset, frames);
        stage.process (view.data(), 2, frames, measuring, ring.view(), timeMs);
        // Wraps one packet short of the tone's end, so every packet read fits inside it.
        offset = (offset + frames) % (tone.frames() - packet);
    }

    // Packets k = 0..count-1 received at start + (k + 1) * 10 ms.
    void feedRun (double start, int count)
    {
        for (int k = 0; k < count; ++k)
            feed (start + (k + 1) * packetMs);
    }
};

TEST_F (StageFixture, preparationMarksARestart)
{
    EXPECT_EQ (ring.resetMarker, 1u);
    EXPECT_EQ (ring.writeIndex, 0u);
    EXPECT_FALSE (stage.started());
}

TEST_F (StageFixture, firstEntryComesAfterFourBlocksThenOneEveryBlockOnTheExactGrid)
{
    feedRun (startMs, 39);
    EXPECT_EQ (ring.writeIndex, 0u);
    // The 40th packet completes four 100 ms blocks; its end time is startMs + 400 because the
    // first packet, received at startMs + 10, began at startMs.
    feedRun (startMs + 390.0, 1);
    ASSERT_EQ (ring.writeIndex, 1u);
    EXPECT_EQ (ring.entry (1).sequence, 1u);
    EXPECT_EQ (ring.entry (1).endTimeMs, startMs + 400.0);

    // Another second is ten blocks, so ten more entries, each ending exactly 100 ms after the one
    // before.
    feedRun (startMs + 400.0, 100);
    ASSERT_EQ (ring.writeIndex, 11u);
    for (uint64_t k = 2; k <= 11; ++k)
    {
        EXPECT_EQ (ring.entry (k).sequence, k);
        EXPECT_EQ (ring.entry (k).endTimeMs, ring.entry (k - 1).endTimeMs + 100.0);
    }
}

TEST_F (StageFixture, endTimesKeepTheGridWhenPacketsArriveWithJitter)
{
    for (int k = 0; k < 60; ++k)
        feed (startMs + (k + 1) * packetMs + (k % 2 == 0 ? 3.0 : -2.0));
    ASSERT_EQ (ring.writeIndex, 3u);
    EXPECT_EQ (ring.entry (1).endTimeMs, startMs + 3.0 + 400.0); // time base: the first packet's start
    EXPECT_EQ (ring.entry (3).endTimeMs, startMs + 3.0 + 600.0);
}

TEST_F (StageFixture, gapRestartsTheHistory)
{
    feedRun (startMs, 50);
    ASSERT_EQ (ring.writeIndex, 2u);
    // max(3 packets, 250 ms): 250 ms is still no gap, 251 ms is.
    feed (startMs + 500.0 + 250.0);
    EXPECT_EQ (ring.resetMarker, 1u);
    feed (startMs + 750.0 + 251.0);
    EXPECT_EQ (ring.resetMarker, 3u);
    // The packet after the gap starts the new time base and the first block.
    feedRun (startMs + 1001.0, 38);
    // The write index keeps counting across the restart: 39 packets after it still write nothing,
    // and the 40th writes entry 3, whose time base is the restart packet's start at startMs + 991.
    EXPECT_EQ (ring.writeIndex, 2u);
    feedRun (startMs + 1381.0, 1);
    ASSERT_EQ (ring.writeIndex, 3u);
    EXPECT_EQ (ring.entry (3).endTimeMs, startMs + 1001.0 - packetMs + 400.0);
}

TEST_F (StageFixture, backwardsClockRestartsTheHistory)
{
    feedRun (startMs, 50);
    ASSERT_EQ (ring.writeIndex, 2u);
    // 499 is earlier than the previous receipt at 500, so a restart is taken, and this packet
    // itself starts the new run, which is why started() holds.
    feed (startMs + 499.0);
    EXPECT_EQ (ring.resetMarker, 3u);
    EXPECT_TRUE (stage.started());
}

TEST_F (StageFixture, packetThatIsNotMeasuredRestartsOnceAndPublishesNothing)
{
    feedRun (startMs, 50);
    ASSERT_EQ (ring.writeIndex, 2u);
    feed (startMs + 510.0, false);
    EXPECT_EQ (ring.resetMarker, 3u);
    // Unlike a backwards clock, an unmeasured packet leaves the stage stopped, and further
    // unmeasured packets neither publish nor move the marker again.
    EXPECT_FALSE (stage.started());
    for (int k = 0; k < 50; ++k)
        feed (startMs + 520.0 + k * packetMs, false);
    EXPECT_EQ (ring.writeIndex, 2u);
    EXPECT_EQ (ring.resetMarker, 3u);
}

TEST_F (StageFixture, resetClearsTheFiltersSoARestartedRunRepeatsItsValues)
{
    feedRun (startMs, 50);
    const double first = ring.entry (1).meanSquare;
    // After the reset the same tone from offset 0 must give the first entry's value bit for bit,
    // which holds only if the filter state and the sums were cleared as well.
    stage.reset (ring.view());
    offset = 0;
    feedRun (startMs + 1000.0, 40);
    EXPECT_EQ (ring.entry (3).meanSquare, first);
}

TEST_F (StageFixture, nonFiniteSamplesCountAsZeroAndZeroFramePacketsAreHarmless)
{
    Signal bad = silence (rate, 2, 0.5);
    bad.channels[0][10] = std::numeric_limits<float>::quiet_NaN();
    bad.channels[1][20] = std::numeric_limits<float>::infinity();
    for (int k = 0; k < 50; ++k)
    {
        PacketView view (bad, (k % 10) * packet, packet);
        stage.process (view.data(), 2, packet, true, ring.view(), startMs + (k + 1) * packetMs);
        // A zero-frame call at the same receipt time counts as neither a gap nor a backwards
        // clock, since the marker stays 1.
        stage.process (view.data(), 2, 0, true, ring.view(), startMs + (k + 1) * packetMs);
    }
    ASSERT_EQ (ring.writeIndex, 2u);
    // Entry 2 spans packets that include the NaN and the infinity (the packet at offset 0 recurs
    // every tenth packet), yet it reads exactly 0.
    EXPECT_EQ (ring.entry (2).meanSquare, 0.0);
    EXPECT_EQ (ring.resetMarker, 1u);
}

// The entries are 400 ms mean squares of the K-weighted channels summed:
// libebur128's momentary loudness at the same 100 ms boundaries.
TEST_F (StageFixture, meanSquaresMatchLibebur128Momentary)
{
    Signal s = programme (rate, 20.0, 11u);
    Ebur128Reference reference (2, static_cast<unsigned long> (rate), EBUR128_MODE_M);
    double worst = 0.0;
    int compared = 0;
    for (int k = 0; (k + 1) * packet <= s.frames(); ++k)
    {
        PacketView view (s, k * packet, packet);
        const uint64_t before = ring.writeIndex;
        stage.process (view.data(), 2, packet, true, ring.view(), startMs + (k + 1) * packetMs);
        reference.add (interleave (s, k * packet, packet), packet);
        if (ring.writeIndex == before)
            continue;
        // Adding -0.691 to 10 log10 of the mean square gives LUFS; only packets that wrote a new
        // entry are compared, so both sides are read at the same 100 ms boundaries.
        const double loudness = -0.691 + 10.0 * std::log10 (ring.entry (ring.writeIndex).meanSquare);
        if (loudness > -70.0)
        {
            worst = std::max (worst, std::fabs (loudness - reference.momentary()));
            ++compared;
        }
    }
    EXPECT_GT (compared, 100);
    EXPECT_LT (worst, 0.001);
    RecordProperty ("worstMomentary", std::to_string (worst));
}

TEST (MomentaryRingStageRates, blocksLastOneTenthOfASecondAt44100)
{
    Ring ring;
    MomentaryRingStage stage;
    stage.prepare (44100.0, ring.view());
    Signal s = sine (44100.0, 1, 1.0, 1000.0, 0.1);
    for (int k = 0; k < 100; ++k)
    {
        PacketView view (s, k * 441, 441);
        stage.process (view.data(), 1, 441, true, ring.view(), startMs + (k + 1) * packetMs);
    }
    // 441 frames are 10 ms at 44.1 kHz, so 100 packets make one second: entries end at 400, 500,
    // and so on up to 1000 ms, seven in all.
    ASSERT_EQ (ring.writeIndex, 7u);
    EXPECT_EQ (ring.entry (7).endTimeMs, startMs + 1000.0);
}
} // namespace
} // namespace meter::testing
