/*
 * Exercises AbSwitch, which turns changes of the streamActive parameter into player commands
 * (seek, play, pause). It holds play back until the helper reports the reference silenced, follows
 * host bypass, and decides whether a switch to A keeps the silenced reference running. Each test
 * sets the side state first, then calls parameterChanged and, when it returns true, handleUpdate.
 * Delayed retries fire only when the simulated dispatcher is advanced, and results are read from
 * world.player->commands.
 */
#include "plugin/processor/AbSwitch.h"

#include "plugin/processor/PassThroughFlags.h"
#include "tests/plugin/processor/RingWriter.h"
#include "tests/plugin/processor/RoadWorld.h"

#include "shared/SharedField.h"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>

namespace
{
using Commands = std::vector<std::string>;

class AbSwitchTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        settings::passThroughEnabledFlag (world.sim->folders()) = false;
        settings::keepPlayingFlag (world.sim->folders()) = false;
    }

    // The side's selection is set before the parameter change so handleUpdate sees the matching
    // bSelected; handleUpdate runs only when parameterChanged asks for it, as with a real
    // parameter change.
    void switchTo (bool b)
    {
        world.side.bSelected = b;
        if (abSwitch.parameterChanged ("streamActive", b ? 1.0f : 0.0f))
            abSwitch.handleUpdate();
    }

    // Pass-through on and permitted, the reference app not yet silenced.
    void passThroughPermitted()
    {
        settings::passThroughEnabledFlag (world.sim->folders()) = true;
        // The helper stamp and both capture fields in the helper's section are written before
        // setEnabled, and the ASSERT stops the test unless the ring then reports itself permitted.
        helper.stampHelper();
        shared::storeShared (helper.section().captureSupported, 1u);
        shared::storeShared (helper.section().capturePermitted, 1u);
        ring.setEnabled (true);
        ASSERT_TRUE (ring.getStatus().permitted);
    }

    // Expected seeks echo this point as the position with three decimals, then the source, then
    // the track key.
    void syncPoint (const juce::var& seconds, const juce::var& duration)
    {
        world.side.set ("syncEnabled", true);
        world.side.set ("syncSeconds", seconds);
        world.side.set ("syncDuration", duration);
        world.side.set ("syncSource", "com.spotify.client");
        world.side.set ("syncTrackKey", "Song|Artist");
    }

    // A switch to A that keeps the silenced reference running arms the watch
    // (the reference must be kept); the ring is left unsilenced and the
    // player untouched.
    static void armSilenceWatch (AbSwitch& s, RingWriter& h)
    {
        // Marking the reference silenced before the switch lets handleUpdate arm the watch;
        // marking it unsilenced afterwards leaves the watch armed while silencing is no longer
        // reported.
        h.markSilenced();
        ASSERT_TRUE (s.parameterChanged ("streamActive", 0.0f));
        s.handleUpdate();
        ASSERT_TRUE (s.isSilenceWatchArmed());
        h.markNotSilenced();
    }

    RoadWorld world;
    RingWriter helper { *world.sim, 48000 };
    PassThroughRing ring { *world.environment };
    LoopEngine loop { *world.environment, world.side, world.aliveToken };
    std::atomic<bool> keptOnA { false };
    // Constructed last because it takes references to the ring, loop engine and keptOnA declared
    // above.
    AbSwitch abSwitch { *world.environment, world.side, ring, loop, keptOnA, world.aliveToken };
};

TEST_F (AbSwitchTest, OnlyTheAbParameterOutsideSuppressionAsksForAnUpdate)
{
    EXPECT_FALSE (abSwitch.parameterChanged ("gainDb", 1.0f));
    EXPECT_TRUE (abSwitch.parameterChanged ("streamActive", 1.0f));
    EXPECT_TRUE (abSwitch.isBRequested());
    // Inside changeQuietly a change of streamActive reports no update and does not clear the B
    // request made just before.
    abSwitch.changeQuietly ([this] { EXPECT_FALSE (abSwitch.parameterChanged ("streamActive", 0.0f)); });
    EXPECT_TRUE (abSwitch.isBRequested());
}

TEST_F (AbSwitchTest, BPlaysTheReferenceAfterASeekToAUsableSyncPoint)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    // A seek is sent only for a finite, non-negative position. With a known duration the position
    // must lie outside the track's last second: 198.9 of 200 seeks, 199.5 only plays. A duration
    // of 0 skips that check, yet 1.0e300 still only plays. NaN, infinity and their string forms in
    // either field leave just play.
    const struct
    {
        juce::var seconds, duration;
        Commands expected;
    } cases[] = {
        { 30.0, 200.0, { "seek 30.000 com.spotify.client Song|Artist", "play" } },
        { 198.9, 200.0, { "seek 198.900 com.spotify.client Song|Artist", "play" } },
        { 199.5, 200.0, { "play" } }, // within the last second of the track
        { 10.0, 0.0, { "seek 10.000 com.spotify.client Song|Artist", "play" } },
        { 0.0, 0.0, { "seek 0.000 com.spotify.client Song|Artist", "play" } },
        { -1.0, 0.0, { "play" } },
        { nan, 0.0, { "play" } },
        { "nan", 200.0, { "play" } },
        { inf, 0.0, { "play" } },
        { "inf", 0.0, { "play" } },
        { 1.0e300, 0.0, { "play" } },
        { 30.0, nan, { "play" } },
        { 30.0, "nan", { "play" } },
    };
    for (const auto& c : cases)
    {
        // Each case builds its own world and switch so commands from earlier cases do not pile up
        // in player->commands.
        RoadWorld w;
        PassThroughRing r { *w.environment };
        LoopEngine l { *w.environment, w.side, w.aliveToken };
        std::atomic<bool> kept { false };
        AbSwitch s { *w.environment, w.side, r, l, kept, w.aliveToken };
        w.side.set ("syncEnabled", true);
        w.side.set ("syncSeconds", c.seconds);
        w.side.set ("syncDuration", c.duration);
        w.side.set ("syncSource", "com.spotify.client");
        w.side.set ("syncTrackKey", "Song|Artist");
        w.side.bSelected = true;
        ASSERT_TRUE (s.parameterChanged ("streamActive", 1.0f));
        s.handleUpdate();
        EXPECT_EQ (w.player->commands, c.expected) << c.seconds.toString() << " / " << c.duration.toString();
    }
}

TEST_F (AbSwitchTest, WithoutSyncBOnlyPlays)
{
    syncPoint (30.0, 200.0);
    world.side.set ("syncEnabled", false);
    switchTo (true);
    EXPECT_EQ (world.player->commands, (Commands { "play" }));
}

TEST_F (AbSwitchTest, TheSyncSeekPassesThroughTheWholeTrackAdjustment)
{
    // The whole track loops on Spotify, which ignores a seek to 0.
    world.side.set ("loopEnabled", true);
    world.side.set ("loopWholeTrack", true);
    world.side.set ("loopIn", 0.0);
    world.side.set ("loopTrackKey", "Song|Artist");
    // The loop engine is ticked and answered with a position report at 50 s before the switch, so
    // the sync seek to 0 passes through its whole-track loop and comes out as 0.010.
    loop.tick();
    world.answer (world.report (50.0));
    syncPoint (0.0, 0.0);
    switchTo (true);
    EXPECT_EQ (world.player->commands, (Commands { "seek 0.010 com.spotify.client Song|Artist", "play" }));
}

TEST_F (AbSwitchTest, BWhileBypassedLeavesThePlayerAlone)
{
    world.side.bypassed = true;
    switchTo (true);
    world.side.bypassed = false;
    // followBypass(false) marks the host as no longer running the plug-in; a switch to B then
    // sends nothing, just as with the side's bypass flag.
    abSwitch.followBypass (false); // the host stopped running the plug-in
    switchTo (true);
    EXPECT_TRUE (world.player->commands.empty());
}

TEST_F (AbSwitchTest, WithPassThroughPlayWaitsUntilTheHelperHasSilencedTheApp)
{
    passThroughPermitted();
    switchTo (true);
    EXPECT_TRUE (world.player->commands.empty());
    // Retries come every 10 ms, so 30 ms gives three that find the app not yet silenced; the
    // fourth, at 40 ms, sees the silencing and plays, leaving no retry waiting.
    world.dispatcher->advance (30); // three retries
    EXPECT_TRUE (world.player->commands.empty());
    helper.markSilenced();
    world.dispatcher->advance (10);
    EXPECT_EQ (world.player->commands, (Commands { "play" }));
    EXPECT_EQ (world.dispatcher->delayedCount, 4);
    EXPECT_EQ (world.dispatcher->waiting(), 0u);
}

TEST_F (AbSwitchTest, WithPassThroughPlayComesAfterTheTwentyFifthRetryAtTheLatest)
{
    passThroughPermitted();
    switchTo (true);
    // Twenty-five retries at 10 ms each end at 250 ms: nothing plays at 249 ms, and play is sent
    // at 250 ms even though silencing was never reported.
    world.dispatcher->advance (249);
    EXPECT_TRUE (world.player->commands.empty());
    world.dispatcher->advance (1);
    EXPECT_EQ (world.player->commands, (Commands { "play" }));
    EXPECT_EQ (world.dispatcher->delayedCount, 25);
}

TEST_F (AbSwitchTest, SwitchingBackToADuringTheWaitPausesAndNeverPlays)
{
    passThroughPermitted();
    switchTo (true);
    world.dispatcher->advance (50);
    // The switch back to A sends pause, and the retries still due never send play.
    switchTo (false);
    world.dispatcher->advance (500);
    EXPECT_EQ (world.player->commands, (Commands { "pause" }));
}

TEST_F (AbSwitchTest, AnAlreadySilencedAppPlaysAtOnce)
{
    passThroughPermitted();
    helper.markSilenced();
    switchTo (true);
    EXPECT_EQ (world.player->commands, (Commands { "play" }));
    EXPECT_EQ (world.dispatcher->delayedCount, 0);
}

TEST_F (AbSwitchTest, AKeepsTheSilencedReferenceRunningOrPausesIt)
{
    // The reference is kept without a pause only while keptOnA holds and silencing is reported now
    // or within the last 1500 ms (1499 keeps, 1501 pauses). With bypass or without keptOnA the
    // switch pauses and leaves the watch disarmed.
    const struct
    {
        bool kept;
        bool silencedNow;
        int silencedMsAgo; // < 0: never
        bool bypassed;
        Commands expected;
        bool watchArmed;
    } cases[] = {
        { true, true, -1, false, {}, true },
        { true, false, 1499, false, {}, true },
        { true, false, 1501, false, { "pause" }, false },
        { true, false, -1, false, { "pause" }, false },
        { true, true, -1, true, { "pause" }, false },
        { false, true, -1, false, { "pause" }, false },
    };
    for (const auto& c : cases)
    {
        RoadWorld w;
        RingWriter h { *w.sim, 48000 };
        PassThroughRing r { *w.environment };
        LoopEngine l { *w.environment, w.side, w.aliveToken };
        // Starts true, the value under which armSilenceWatch arms the watch; each case's own value
        // is stored only afterwards.
        std::atomic<bool> kept { true };
        AbSwitch s { *w.environment, w.side, r, l, kept, w.aliveToken };
        settings::passThroughEnabledFlag (w.sim->folders()) = true;
        r.setEnabled (true);
        // Cases expecting a disarmed watch arm it first, so they show the switch disarming an
        // existing watch rather than never arming one.
        if (! c.watchArmed)
            armSilenceWatch (s, h);
        kept = c.kept;
        if (c.silencedMsAgo >= 0)
        {
            h.markSilenced();
            s.watchSilencing (w.now());
            h.markNotSilenced();
            w.sim->clock().advanceMs (c.silencedMsAgo);
        }
        if (c.silencedNow)
            h.markSilenced();
        w.side.bypassed = c.bypassed;
        ASSERT_TRUE (s.parameterChanged ("streamActive", 0.0f));
        s.handleUpdate();
        EXPECT_EQ (w.player->commands, c.expected) << c.kept << c.silencedNow << c.silencedMsAgo << c.bypassed;
        EXPECT_EQ (s.isSilenceWatchArmed(), c.watchArmed);
        if (c.watchArmed)
        {
            EXPECT_EQ (s.keptOnASince(), w.now());
        }
        // A pause comes with one new player selection; keeping the reference leaves the generation
        // at 0.
        EXPECT_EQ (w.player->selectionGeneration, c.expected.empty() ? 0 : 1);
    }
}

TEST_F (AbSwitchTest, ARetryAfterTheOwnerIsGoneDoesNothing)
{
    passThroughPermitted();
    switchTo (true);
    // With the alive token cleared, the retries still due send nothing even after silencing is
    // reported.
    world.aliveToken->store (false);
    helper.markSilenced();
    world.dispatcher->advance (300);
    EXPECT_TRUE (world.player->commands.empty());
}
TEST_F (AbSwitchTest, BypassEdgesWithBSelectedFallBackToAAndAskForBAgain)
{
    // An edge into bypass (side bypass, or the host no longer running) while B is selected
    // notifies an A selection and clears keptOnA. The edge back out requests a switch update so B
    // is asked for again. Edges while A is selected change neither count.
    const struct
    {
        bool bSelected, bypassedByHost, hostRunning;
        int aSelections, switchUpdates; // counted so far
        bool keptOnA;
    } steps[] = {
        { true, false, true, 0, 0, true },   // no edge
        { true, false, false, 1, 0, false }, // the host stopped: back to A, nothing kept
        { true, false, false, 1, 0, false }, // still stopped: no edge
        { true, false, true, 1, 1, false },  // running again: B once more
        { false, true, true, 1, 1, false },  // edges on A change nothing
        { false, false, true, 1, 1, false },
        { true, true, true, 2, 1, false },   // the host's own bypass counts alike
    };
    keptOnA = true;
    for (size_t i = 0; i < std::size (steps); ++i)
    {
        const auto& step = steps[i];
        world.side.bSelected = step.bSelected;
        world.side.bypassed = step.bypassedByHost;
        abSwitch.followBypass (step.hostRunning);
        EXPECT_EQ (world.side.aSelectionsNotified, step.aSelections) << i;
        EXPECT_EQ (world.side.switchUpdatesRequested, step.switchUpdates) << i;
        EXPECT_EQ (keptOnA.load(), step.keptOnA) << i;
    }
    EXPECT_TRUE (abSwitch.isBRequested());
    EXPECT_TRUE (world.player->commands.empty());
}

TEST_F (AbSwitchTest, OnASilencingGoneForMoreThanItsHoldPausesTheKeptReferenceOnce)
{
    passThroughPermitted();
    settings::keepPlayingFlag (world.sim->folders()) = true;
    helper.markSilenced();
    abSwitch.watchSilencing (world.now());
    // With silencing just seen by watchSilencing, updateKeptOnA(true) leaves keptOnA set, as the
    // ASSERT requires.
    abSwitch.updateKeptOnA (true);
    ASSERT_TRUE (keptOnA.load());
    switchTo (false); // kept running, silenced
    ASSERT_TRUE (abSwitch.isSilenceWatchArmed());
    const auto armedAt = world.now();

    helper.markNotSilenced();
    // Silencing is lost from armedAt on, and each step runs the watch at armedAt plus afterMs. At
    // 1501 ms keptOnA clears, pause is sent and the watch disarms.
    const struct
    {
        juce::int64 afterMs;
        bool kept;
        Commands commands;
    } steps[] = {
        { 1500, true, {} }, // still within the hold
        { 1501, false, { "pause" } },
        { 3000, false, { "pause" } }, // lost stays lost: no second pause
    };
    for (const auto& step : steps)
    {
        helper.stampHelper();
        abSwitch.watchSilencing (armedAt + step.afterMs);
        abSwitch.updateKeptOnA (true);
        EXPECT_EQ (keptOnA.load(), step.kept) << step.afterMs;
        EXPECT_EQ (world.player->commands, step.commands) << step.afterMs;
    }
    EXPECT_FALSE (abSwitch.isSilenceWatchArmed());

    // Silenced again: A may keep the reference once more.
    helper.markSilenced();
    // Two hundred ms after the last step, with silencing reported again, updateKeptOnA(true)
    // restores keptOnA.
    abSwitch.watchSilencing (armedAt + 3200);
    abSwitch.updateKeptOnA (true);
    EXPECT_TRUE (keptOnA.load());
}
} // namespace
