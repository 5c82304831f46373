/*
 * Tests LoopEngine's position estimate and the seeks it makes, in a RoadWorld with a fake side,
 * simulated clock and fake player. A tick asks the player for its position without artwork, and
 * the answer from world.report becomes an anchor. Each later tick advances the estimate by the
 * clock time since that anchor, counting the report's age. A section loop seeks once to loopIn
 * when the estimate reaches loopOut. A whole-track loop seeks to the start near the track's end.
 * User seeks pass through adjustWholeTrackSeek, which can redirect them and moves the estimate.
 */
#include "plugin/processor/LoopEngine.h"

#include "tests/plugin/processor/RoadWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
class LoopEngineTest : public ::testing::Test
{
protected:
    // The track key must match the one world.report uses, or there is no estimate at all, as
    // WholeTrackWithAnotherTrackShowingHasNoEstimate shows.
    void sectionLoop (double in, double out)
    {
        world.side.set ("loopEnabled", true);
        world.side.set ("loopIn", in);
        world.side.set ("loopOut", out);
        world.side.set ("loopTrackKey", "Song|Artist");
    }

    void wholeTrackLoop()
    {
        sectionLoop (0.0, 30.0);
        world.side.set ("loopWholeTrack", true);
    }

    // One 200 ms tick later.
    void tickLater (int ms = 200)
    {
        world.sim->clock().advanceMs (ms);
        loop.tick();
    }

    std::vector<std::string> seeks() const { return world.player->commands; }

    RoadWorld world;
    LoopEngine loop { *world.environment, world.side, world.aliveToken };
};

TEST_F (LoopEngineTest, SectionLoopWrapsOnceWhenTheEstimateReachesTheLoopEnd)
{
    sectionLoop (30.0, 40.0);
    // The first tick only asks; the answer becomes the estimate on the following tick.
    loop.tick(); // asks for the position
    ASSERT_EQ (world.answer (world.report (39.9)), 1);
    loop.tick();
    EXPECT_NEAR (loop.estimate(), 39.9, 1e-9);
    EXPECT_TRUE (seeks().empty());

    // 39.9 + 0.2 = 40.1 reaches loopOut 40: one seek to 30 and the estimate restarts at 30. The
    // next tick gives 30.2 and no second seek.
    tickLater();
    EXPECT_EQ (seeks(), (std::vector<std::string> { "seek 30.000 com.spotify.client Song|Artist" }));
    EXPECT_DOUBLE_EQ (loop.estimate(), 30.0);
    tickLater();
    EXPECT_NEAR (loop.estimate(), 30.2, 1e-9);
    EXPECT_EQ (seeks().size(), 1u);
}

TEST_F (LoopEngineTest, AScrubPastTheLoopEndNeverWraps)
{
    sectionLoop (30.0, 40.0);
    loop.tick();
    world.answer (world.report (35.0));
    loop.tick();
    // 45 passes through unchanged and moves the estimate past loopOut. Twenty ticks later it
    // stands at 45 + 4 = 49 with no wrap, since an estimate already past the end never wraps.
    EXPECT_DOUBLE_EQ (loop.adjustWholeTrackSeek (45.0), 45.0);
    for (int i = 0; i < 20; ++i)
        tickLater();
    EXPECT_TRUE (seeks().empty());
    EXPECT_NEAR (loop.estimate(), 49.0, 1e-9);
}

TEST_F (LoopEngineTest, NoSectionWrapWithinTwoSecondsOfAUserSeek)
{
    sectionLoop (30.0, 40.0);
    loop.tick();
    world.answer (world.report (35.0));
    loop.tick();
    loop.adjustWholeTrackSeek (39.0); // the user seeks just before the end
    for (int i = 0; i < 5; ++i)       // the estimate crosses 40 s 1 s later
        tickLater();
    EXPECT_TRUE (seeks().empty());
}

TEST_F (LoopEngineTest, WholeTrackOnSpotifyWrapsAtTheEndMarginToTheFallbackStart)
{
    wholeTrackLoop();
    loop.tick();
    world.answer (world.report (197.5));
    loop.tick();
    tickLater(); // 197.7
    tickLater(); // 197.9
    EXPECT_TRUE (seeks().empty());
    tickLater(); // 198.1: 2 s before the end of the 200 s track
    // The seek goes to 0.010 s rather than 0 for this report's app.
    EXPECT_EQ (seeks(), (std::vector<std::string> { "seek 0.010 com.spotify.client Song|Artist" }));
}

TEST_F (LoopEngineTest, AUserSeekIntoTheEndMarginOnBBecomesASeekToTheStart)
{
    wholeTrackLoop();
    world.side.bSelected = true;
    loop.tick();
    world.answer (world.report (100.0));
    // On B, a seek into the last 2 s of the 200 s track becomes 0.01, while one outside that
    // margin is kept.
    EXPECT_DOUBLE_EQ (loop.adjustWholeTrackSeek (199.5), 0.01);
    EXPECT_DOUBLE_EQ (loop.adjustWholeTrackSeek (150.0), 150.0);
    world.side.bSelected = false; // on A the seek goes where the user asked
    EXPECT_DOUBLE_EQ (loop.adjustWholeTrackSeek (199.5), 199.5);
}

TEST_F (LoopEngineTest, WholeTrackWithAnotherTrackShowingHasNoEstimate)
{
    wholeTrackLoop();
    // The showing track no longer matches the loop's key, so no report anchors an estimate and
    // nothing seeks.
    world.side.set ("loopTrackKey", "Other|Artist");
    loop.tick();
    world.answer (world.report (199.0));
    for (int i = 0; i < 20; ++i)
        tickLater();
    EXPECT_EQ (loop.estimate(), -1.0);
    EXPECT_TRUE (seeks().empty());
}

TEST_F (LoopEngineTest, AReportOlderThanTheLoopSeekCannotPullTheEstimateBack)
{
    sectionLoop (30.0, 40.0);
    loop.tick();
    world.answer (world.report (38.3));
    loop.tick();
    // 38.3 + 8 × 0.2 = 39.9: the answered query has no successor yet, and nothing has wrapped.
    for (int i = 0; i < 8; ++i)
        tickLater();
    EXPECT_EQ (world.player->pending (false), 0);
    EXPECT_TRUE (seeks().empty());
    tickLater(); // 40.1: the next query goes out, and the loop wraps
    ASSERT_EQ (world.player->pending (false), 1);
    ASSERT_EQ (seeks().size(), 1u);

    // Its answer was taken 600 ms before the wrap, and is older than it.
    world.sim->clock().advanceMs (100);
    world.answer (world.report (39.4, true, 700.0));
    for (int i = 0; i < 5; ++i)
        tickLater();
    EXPECT_EQ (seeks().size(), 1u);
    // The wrap set 30; then 100 ms and five ticks, 1.1 s, give 31.1. The 39.4 report, taken before
    // the wrap, was ignored.
    EXPECT_NEAR (loop.estimate(), 31.1, 1e-6);
}

TEST_F (LoopEngineTest, TheReportsAgeCountsInFractionsOfASecond)
{
    sectionLoop (30.0, 40.0);
    loop.tick();
    // A 700 ms age adds 0.7 s to the reported 10.0, not a whole second.
    world.answer (world.report (10.0, true, 700.0));
    loop.tick();
    EXPECT_NEAR (loop.estimate(), 10.7, 1e-6);
}

TEST_F (LoopEngineTest, ARepeatedElapsedValueKeepsTheAnchor)
{
    sectionLoop (30.0, 40.0);
    loop.tick();
    world.answer (world.report (10.0));
    for (int i = 0; i < 10; ++i)
        tickLater();
    // The player repeats the elapsed value of its last report while it plays on.
    world.answer (world.report (10.0));
    tickLater();
    // Ten ticks carry the estimate to 12.0. The repeated 10.0 does not reset the anchor, so one
    // more tick gives 12.2.
    EXPECT_NEAR (loop.estimate(), 12.2, 1e-9);
}

TEST_F (LoopEngineTest, ABrowserIdInAnyCaseResumesAfterAWholeTrackWrapOnB)
{
    wholeTrackLoop();
    world.side.set ("loopOut", 100.0);
    world.side.bSelected = true;
    loop.tick();
    // A 300 s track with loopOut 100 on B: the next tick reaches 100.1, and the seek to 0 also
    // tells the player to resume.
    world.answer (world.report (99.9, true, 0.0, 300.0, "Chrome.EXE"));
    loop.tick();
    tickLater();
    EXPECT_EQ (seeks(), (std::vector<std::string> { "seek 0.000 Chrome.EXE Song|Artist resume" }));

    world.side.bSelected = false; // on A the tab is not told to play
    for (int i = 0; i < 11; ++i)
        tickLater();
    // After a fresh report at 99.85, the next tick reaches 100.05 and wraps again, this time
    // without resume.
    world.answer (world.report (99.85, true, 0.0, 300.0, "Chrome.EXE"));
    tickLater();
    ASSERT_EQ (seeks().size(), 2u);
    EXPECT_EQ (seeks()[1], "seek 0.000 Chrome.EXE Song|Artist");
}

TEST_F (LoopEngineTest, AQueryThatNeverAnswersIsReplacedAfterTenSeconds)
{
    sectionLoop (30.0, 40.0);
    loop.tick();
    for (int i = 0; i < 50; ++i) // 10 s
        tickLater();
    // After 10 s the unanswered query is still the only one pending; within two more seconds a
    // second one goes out.
    EXPECT_EQ (world.player->pending (false), 1);
    for (int i = 0; i < 10; ++i)
        tickLater();
    EXPECT_EQ (world.player->pending (false), 2);
}

TEST_F (LoopEngineTest, TurningTheLoopOffForgetsTheEstimate)
{
    sectionLoop (30.0, 40.0);
    loop.tick();
    world.answer (world.report (35.0));
    loop.tick();
    ASSERT_GT (loop.estimate(), 0.0);
    world.side.set ("loopEnabled", false);
    tickLater();
    // Disabling the loop drops both the estimate and the report it came from.
    EXPECT_EQ (loop.estimate(), -1.0);
    EXPECT_FALSE (loop.hasValidReport());
}

TEST_F (LoopEngineTest, UnusableLoopPointsNeverReachASeek)
{
    // Text values and non-finite or huge numbers, each tried as loopIn and as loopOut in a fresh
    // world. Thirty ticks of reports at 39.9 must produce no seek and no estimate.
    const juce::var badPoints[] = { "nan", "inf", "-inf", 1.0e300, std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity() };
    for (const auto& bad : badPoints)
        for (const auto which : { "loopIn", "loopOut" })
        {
            RoadWorld w;
            LoopEngine engine { *w.environment, w.side, w.aliveToken };
            w.side.set ("loopEnabled", true);
            w.side.set ("loopIn", 30.0);
            w.side.set ("loopOut", 40.0);
            w.side.set ("loopTrackKey", "Song|Artist");
            w.side.set (which, bad);
            engine.tick();
            w.answer (w.report (39.9));
            for (int i = 0; i < 30; ++i)
            {
                w.sim->clock().advanceMs (200);
                engine.tick();
                w.answer (w.report (39.9));
            }
            EXPECT_TRUE (w.player->commands.empty()) << which << " = " << bad.toString();
            EXPECT_EQ (engine.estimate(), -1.0);
        }
}

TEST_F (LoopEngineTest, AReplyAfterTheOwnerIsGoneDoesNothing)
{
    sectionLoop (30.0, 40.0);
    loop.tick();
    // The token is cleared before the answer arrives, so the reply is dropped and leaves no report
    // behind.
    world.aliveToken->store (false);
    world.answer (world.report (39.9));
    EXPECT_FALSE (loop.hasValidReport());
}
} // namespace
