/*
 * Drives a ReferenceLoad through a simulated clock and a test player. beginReferenceLoad starts a
 * load for a title and service, and pollReferenceLoad sends now-playing queries that the test
 * answers. A matching, playing report confirms the load and brings a pause command, and the load
 * ends once the pausing is done, a paused report follows a pause, or it times out. Also covered:
 * queries go out one at a time, titles match trimmed and case-insensitive, and replies to an older
 * load or a dead owner are ignored.
 */
#include "plugin/processor/ReferenceLoad.h"

#include "tests/plugin/processor/RoadWorld.h"

#include <gtest/gtest.h>

namespace
{
class ReferenceLoadTest : public ::testing::Test
{
protected:
    // Ticks every 200 ms for `ms`, answering every query with `info` as it comes.
    void tickFor (int ms, const NowPlayingInfo& info)
    {
        // Each 200 ms step polls before answering, so each answer goes to whatever query that poll
        // sent.
        for (int t = 0; t < ms; t += 200)
        {
            world.sim->clock().advanceMs (200);
            load.pollReferenceLoad();
            world.answer (info);
        }
    }

    NowPlayingInfo track (const char* title, bool playing, double ageMs = 0.0)
    {
        // ageMs sets how old the snapshot is relative to now.
        auto info = world.report (1.0, playing, ageMs);
        info.title = title;
        return info;
    }

    int pauses() const { return (int) std::count (world.player->commands.begin(), world.player->commands.end(), "pause"); }

    RoadWorld world;
    std::atomic<bool> keptOnA { false };
    ReferenceLoad load { *world.environment, world.side, keptOnA, world.aliveToken };
};

TEST_F (ReferenceLoadTest, TheFirstQueryComesHalfASecondAfterTheLoadBegins)
{
    load.beginReferenceLoad ("Song", "tidal");
    // The first query goes out exactly 500 ms after the load begins, and a second poll with one
    // already pending sends nothing more.
    world.sim->clock().advanceMs (499);
    load.pollReferenceLoad();
    EXPECT_EQ (world.player->pending (false), 0);
    world.sim->clock().advanceMs (1);
    load.pollReferenceLoad();
    EXPECT_EQ (world.player->pending (false), 1);
    load.pollReferenceLoad();
    EXPECT_EQ (world.player->pending (false), 1); // one at a time
}

TEST_F (ReferenceLoadTest, SpotifyOnAIsPausedUpToSixTimes800MsApartThenGivenUp)
{
    load.beginReferenceLoad ("Song", "spotify");
    std::vector<juce::int64> pauseTimes;
    // Polled and answered every 100 ms for 10 s; each time the pause count rises, the current time
    // is recorded.
    for (int t = 0; t < 10000; t += 100)
    {
        world.sim->clock().advanceMs (100);
        load.pollReferenceLoad();
        const auto before = pauses();
        world.answer (track ("Song", true));
        if (pauses() > before)
            pauseTimes.push_back (world.now());
    }
    // This service gets exactly six pauses, 800 ms apart, and then the load stops pending even
    // though reports still say playing.
    ASSERT_EQ (pauseTimes.size(), 6u);
    for (size_t i = 1; i < pauseTimes.size(); ++i)
        EXPECT_EQ (pauseTimes[i] - pauseTimes[i - 1], 800);
    EXPECT_FALSE (load.isPending());
}

TEST_F (ReferenceLoadTest, APausedReportAfterAPauseEndsTheLoad)
{
    load.beginReferenceLoad ("Song", "apple");
    // 600 ms is enough for the first query at 500 ms and the pause it confirms; paused reports
    // after that end the load without another pause.
    tickFor (600, track ("Song", true));
    EXPECT_EQ (pauses(), 1);
    EXPECT_TRUE (load.isPending());
    tickFor (1000, track ("Song", false));
    EXPECT_EQ (pauses(), 1);
    EXPECT_FALSE (load.isPending());
}

TEST_F (ReferenceLoadTest, APausedReportBeforeAnyPauseKeepsPolling)
{
    load.beginReferenceLoad ("Song", "spotify");
    // Paused reports before any pause has been sent neither confirm the load nor end it.
    tickFor (3000, track ("Song", false));
    EXPECT_EQ (pauses(), 0);
    EXPECT_TRUE (load.isPending());
}

TEST_F (ReferenceLoadTest, OtherServicesArePausedOnce)
{
    for (const auto* service : { "tidal", "youtube" })
    {
        RoadWorld w;
        ReferenceLoad l { *w.environment, w.side, keptOnA, w.aliveToken };
        l.beginReferenceLoad ("Song", service);
        for (int t = 0; t < 5000; t += 200)
        {
            w.sim->clock().advanceMs (200);
            l.pollReferenceLoad();
            auto info = w.report (1.0, true);
            info.title = "Song";
            w.answer (info);
        }
        // For these services the only command sent is a single pause.
        EXPECT_EQ (w.player->commands, (std::vector<std::string> { "pause" })) << service;
        EXPECT_FALSE (l.isPending());
    }
}

TEST_F (ReferenceLoadTest, OnBOrWhenKeptTheReferenceKeepsPlaying)
{
    world.side.bSelected = true;
    load.beginReferenceLoad ("Song", "spotify");
    // With B selected the load ends at the first poll without a query; with keptOnA set it ends
    // without any command.
    load.pollReferenceLoad();
    EXPECT_FALSE (load.isPending());
    EXPECT_EQ (world.player->pending (false), 0);

    world.side.bSelected = false;
    keptOnA = true;
    load.beginReferenceLoad ("Song", "spotify");
    tickFor (1000, track ("Song", true));
    EXPECT_FALSE (load.isPending());
    EXPECT_TRUE (world.player->commands.empty());
}

TEST_F (ReferenceLoadTest, TitlesMatchTrimmedAndIgnoringCase)
{
    load.beginReferenceLoad ("  Song ", "tidal");
    tickFor (1000, track (" SONG  ", true));
    EXPECT_EQ (pauses(), 1);
}

TEST_F (ReferenceLoadTest, ASnapshotOlderThanTheLoadDoesNotConfirmIt)
{
    load.beginReferenceLoad ("Song", "tidal");
    for (int t = 0; t < 3000; t += 200)
    {
        world.sim->clock().advanceMs (200);
        load.pollReferenceLoad();
        // At step t the load has run for t + 200 ms, but the snapshot is t + 300 ms old, so it
        // predates the load and cannot confirm it.
        world.answer (track ("Song", true, (double) t + 300.0)); // taken before the load
    }
    EXPECT_EQ (pauses(), 0);
    EXPECT_TRUE (load.isPending());
}

TEST_F (ReferenceLoadTest, ALoadNeverConfirmedIsDroppedAfter30Seconds)
{
    load.beginReferenceLoad ("Song", "spotify");
    // Reports naming another title never confirm. The load is still pending at 30 s and dropped by
    // 30.2 s, without any command.
    tickFor (30000, track ("Another", true));
    EXPECT_TRUE (load.isPending());
    tickFor (200, track ("Another", true));
    EXPECT_FALSE (load.isPending());
    EXPECT_TRUE (world.player->commands.empty());
}

TEST_F (ReferenceLoadTest, RepliesToAnEarlierLoadAreIgnored)
{
    load.beginReferenceLoad ("First", "tidal");
    world.sim->clock().advanceMs (500);
    load.pollReferenceLoad();
    ASSERT_EQ (world.player->pending (false), 1);
    load.beginReferenceLoad ("Second", "tidal");
    // The reply to the first load's query arrives after the second load has begun, so it sends no
    // command.
    world.answer (track ("First", true));
    EXPECT_TRUE (world.player->commands.empty());

    // The new load asks on its own schedule, and is confirmed by its own title.
    tickFor (1000, track ("Second", true));
    EXPECT_EQ (pauses(), 1);
}

TEST_F (ReferenceLoadTest, AReplyAfterTheOwnerIsGoneDoesNothing)
{
    load.beginReferenceLoad ("Song", "tidal");
    world.sim->clock().advanceMs (500);
    load.pollReferenceLoad();
    // With the token cleared, the reply to a query already sent causes no command.
    world.aliveToken->store (false);
    world.answer (track ("Song", true));
    EXPECT_TRUE (world.player->commands.empty());
}
} // namespace
