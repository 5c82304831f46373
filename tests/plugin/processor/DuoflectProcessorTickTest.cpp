/*
 * Drives a DuoflectProcessor through its 200 ms timer tick on a simulated platform and checks what
 * each tick decides and sends to the reference player. TickWorld builds the processor with a
 * recording player, a manual dispatcher, a chosen host kind and wrapper, and a temp folder for the
 * support log. It then prepares the processor at 44100 Hz with 512-frame blocks. Each tick
 * advances the shared simulated clock, runs the timer, flushes any pending async update and then
 * runs the dispatcher's due jobs, so results posted by the tick land in the same step. The tests
 * cover stop detection from missing blocks, bypass, switch coalescing, state restore, now-playing
 * query timing, helper launch back-off, log throttling and answers that arrive after the processor
 * is gone.
 */
#include "plugin/processor/PassThroughFlags.h"
#include "plugin/processor/SupportLog.h"
#include "tests/plugin/processor/FakeReferencePlayer.h"
#include "tests/plugin/processor/ManualDispatcher.h"
#include "tests/plugin/processor/ProcessorWorld.h"
#include "tests/plugin/processor/RingWriter.h"
#include "tests/plugin/processor/TempFolder.h"

#include "shared/SharedField.h"

#include <gtest/gtest.h>

namespace
{
using Commands = std::vector<std::string>;

// Play head that reports nothing but the transport state, so a test can make the host look running
// or stopped by flipping one field.
class PlayingHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        return info;
    }
    // Starts true, so every TickWorld looks like a playing host unless a test clears it.
    bool playing = true;
};

// A processor over the simulated world with a recording player, a manual
// dispatcher and a chosen host kind and wrapper.
class TickWorld
{
public:
    // setTypeOfNextNewPlugin sets a global that the next AudioProcessor constructor reads, so it
    // is set only around makeProcessor. It is reset to undefined afterwards so the next TickWorld
    // does not inherit this wrapper.
    explicit TickWorld (HostKind host = {}, juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_VST3)
    {
        world.environment->usePlayer (player);
        world.environment->useDispatcher (dispatcher);
        world.environment->useHostKind (host);
        // Points the temp known folder at this world's TempFolder, which is where logLines reads
        // the support log.
        world.sim->folders().set (platform::KnownFolder::temp, temp.path());
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        processor = world.makeProcessor();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        // head is declared before processor, so it is destroyed after it, and the destructor
        // resets the processor first in any case.
        processor->setPlayHead (&head);
        // The rate and block size match the 512-frame buffers that block() and bypassedBlock()
        // pass in.
        processor->setRateAndBufferSizeDetails (44100.0, 512);
        processor->prepareToPlay (44100.0, 512);
    }

    ~TickWorld()
    {
        processor.reset();
        // The two flags are reached through the simulated folders rather than the processor, so
        // each test that sets one gets it cleared here.
        settings::passThroughEnabledFlag (world.sim->folders()) = false;
        settings::keepPlayingFlag (world.sim->folders()) = false;
    }

    platform::sim::SimClock& clock() { return world.sim->clock(); }

    // One silent stereo block through processBlock; this is what tells the processor the host is
    // still calling it between ticks.
    void block()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    // The same block through processBlockBypassed, so the processor sees the host's bypass instead
    // of a normal call.
    void bypassedBlock()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        processor->processBlockBypassed (buffer, midi);
    }

    // 200 ms later: the tick, then whatever it posted.
    void tick()
    {
        clock().advanceMs (200);
        processor->timerCallback();
        // Runs any async update the timer requested now, before the dispatcher's jobs, so a switch
        // the tick decided is already in effect when they run.
        processor->handleUpdateNowIfNeeded();
        dispatcher->runDue();
    }

    void select (bool b)
    {
        // Maps B to 1 and A to 0 on streamActive, then flushes the async update so the matching
        // play or pause reaches the player at once.
        ProcessorWorld::setParameter (*processor, "streamActive", b ? 1.0f : 0.0f);
        processor->handleUpdateNowIfNeeded();
    }

    // Strips each log line up to and including its first double space, so tests compare only the
    // message text.
    juce::StringArray logLines() const
    {
        juce::StringArray lines;
        lines.addLines (temp.child (supportlog::fileName).loadFileAsString());
        lines.removeEmptyStrings();
        for (auto& line : lines)
            line = line.fromFirstOccurrenceOf ("  ", false, false);
        return lines;
    }

    ProcessorWorld world;
    TempFolder temp;
    std::shared_ptr<FakeReferencePlayer> player = std::make_shared<FakeReferencePlayer>();
    // The dispatcher shares the world's simulated clock, so runDue sees the 200 ms that tick()
    // adds.
    std::shared_ptr<ManualDispatcher> dispatcher = std::make_shared<ManualDispatcher> (world.sim->clock());
    PlayingHead head;
    std::unique_ptr<DuoflectProcessor> processor;
};

TEST (DuoflectProcessorTickTest, MissingBlocksMeanStoppedOnlyWhereTheHostStopsCallingPlugins)
{
    const HostKind live { true, false }, other { false, false }, cubase { false, true };
    const auto vst3 = juce::AudioProcessor::wrapperType_VST3, aax = juce::AudioProcessor::wrapperType_AAX;
    // Each row says whether three missed ticks must count as a stop, which drops to A and pauses
    // the player. Rows with the first HostKind flag stop whatever the transport says. Rows with
    // neither flag stop only while the play head reports playing. The second flag, the non-VST3
    // wrapper and offline rendering never stop.
    const struct
    {
        const char* name;
        HostKind host;
        juce::AudioProcessor::WrapperType wrapper;
        bool playing, offline, stops;
    } cases[] = {
        { "Live", live, vst3, false, false, true },
        { "Live, playing", live, vst3, true, false, true },
        { "other host, playing", other, vst3, true, false, true },
        { "other host, stopped", other, vst3, false, false, false },
        { "Pro Tools, Cubase or Nuendo", cubase, vst3, true, false, false },
        { "AAX", other, aax, true, false, false },
        { "Live, offline", live, vst3, true, true, false },
    };
    for (const auto& c : cases)
    {
        // A fresh world per row, so commands and tick counts start empty.
        TickWorld w (c.host, c.wrapper);
        w.head.playing = c.playing;
        w.processor->setNonRealtime (c.offline);
        // Choosing B sends the single "play" every row expects, and the one block marks the host
        // as calling.
        w.select (true);
        w.block();
        w.tick(); // the first tick after a prepare never counts
        for (int i = 0; i < 2; ++i)
            w.tick();
        EXPECT_TRUE (w.processor->isBSelected()) << c.name; // two missed ticks are not yet a stop
        w.tick();
        // The third missed tick is the one that decides.
        EXPECT_EQ (! w.processor->isBSelected(), c.stops) << c.name;
        EXPECT_EQ (w.player->commands, (c.stops ? Commands { "play", "pause" } : Commands { "play" })) << c.name;
        // Four more seconds without blocks must add no command: a stop acts once, and a row that
        // did not stop does not turn into one later.
        for (int i = 0; i < 20; ++i)
            w.tick();
        EXPECT_EQ (w.player->commands.size(), c.stops ? 2u : 1u) << c.name;
    }
}

TEST (DuoflectProcessorTickTest, WhileStoppedTheBPlayingStampIsKeptForEightTicks)
{
    // A host kind with the first flag, where missing blocks count as a stop whatever the transport
    // says.
    TickWorld w ({ true, false });
    settings::passThroughEnabledFlag (w.world.sim->folders()) = true;
    RingWriter helper (*w.world.sim, 48000);
    w.tick(); // maps the ring
    w.select (true);
    w.block();
    std::vector<int> touchedTicks;
    for (int tick = 1; tick <= 12; ++tick)
    {
        // Clearing the stamp before each tick means a non-zero value afterwards can only have been
        // written by that tick.
        shared::storeShared (helper.section().bPlayingStampMs, int64_t { 0 });
        w.tick();
        if (shared::loadShared (helper.section().bPlayingStampMs) != 0)
            touchedTicks.push_back (tick);
    }
    // Tick 1 consumes the prepare; ticks 2 to 9 are the first eight missed ones.
    EXPECT_EQ (touchedTicks, (std::vector<int> { 2, 3, 4, 5, 6, 7, 8, 9 }));
}

TEST (DuoflectProcessorTickTest, BypassOnBPausesAndSelectsAAndBOnLeavingBypassPlays)
{
    TickWorld w;
    w.select (true);
    // Only bypassed calls arrive, so the next tick treats B as bypassed, returns to A and pauses.
    w.bypassedBlock();
    w.tick();
    EXPECT_FALSE (w.processor->isBSelected());
    EXPECT_EQ (w.player->commands, (Commands { "play", "pause" }));

    // B chosen while still bypassed starts nothing, until the bypass ends.
    w.select (true);
    w.bypassedBlock();
    w.tick();
    EXPECT_EQ (w.player->commands.size(), 2u);
    // A normal block ends the bypass, and the next tick then plays for the B chosen while
    // bypassed.
    w.block();
    w.tick();
    EXPECT_EQ (w.player->commands, (Commands { "play", "pause", "play" }));
    EXPECT_TRUE (w.processor->isBSelected());
}

TEST (DuoflectProcessorTickTest, TwoSwitchesBeforeTheMessageThreadRunsActOnce)
{
    TickWorld w;
    ProcessorWorld::setParameter (*w.processor, "streamActive", 1.0f);
    ProcessorWorld::setParameter (*w.processor, "streamActive", 0.0f);
    // Both parameter changes land before the update runs, so only the last value, A, is acted on:
    // a single pause and never a play.
    w.processor->handleUpdateNowIfNeeded();
    EXPECT_EQ (w.player->commands, (Commands { "pause" }));
}

TEST (DuoflectProcessorTickTest, RestoringAProjectSavedOnBStartsNothing)
{
    TickWorld saved;
    // switchToB selects B without leaving an update pending and, as the last check shows, without
    // sending a player command.
    saved.processor->switchToB();
    EXPECT_TRUE (saved.processor->isBSelected());
    EXPECT_FALSE (saved.processor->isUpdatePending());
    juce::MemoryBlock state;
    saved.processor->getStateInformation (state);

    TickWorld w;
    // Restoring selects B directly with no update pending, so flushing afterwards sends nothing
    // and opening a saved project starts no playback.
    w.processor->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (w.processor->isBSelected());
    EXPECT_FALSE (w.processor->isUpdatePending());
    w.processor->handleUpdateNowIfNeeded();
    EXPECT_TRUE (w.player->commands.empty());
    EXPECT_TRUE (saved.player->commands.empty());
}

TEST (DuoflectProcessorTickTest, NowPlayingIsAskedEverySecondAndALostAnswerIsReplacedAfterTenSeconds)
{
    TickWorld w;
    w.tick();
    // The first tick sends one now-playing query with artwork.
    ASSERT_EQ (w.player->pending (true), 1);
    NowPlayingInfo playing;
    playing.valid = playing.isPlaying = true;
    playing.title = "Song";
    playing.sourceAppId = "com.spotify.client";
    playing.appUserModelId = "Spotify.exe";
    w.player->answer (true, playing);
    // The checks wait for runDue, so the answer takes effect only through what the callback
    // queued.
    w.dispatcher->runDue();
    EXPECT_TRUE (w.processor->isExternalPlayerPlaying());
    EXPECT_EQ (w.processor->helperLink.section->measurement.playerPlaying, 1);

    // The answered query is not repeated for four ticks, and the fifth sends the next one, one per
    // second.
    for (int i = 0; i < 4; ++i)
        w.tick();
    EXPECT_EQ (w.player->pending (true), 0);
    w.tick();
    ASSERT_EQ (w.player->pending (true), 1); // 5 ticks later

    // That one is never answered: 10 s later another goes out.
    for (int i = 0; i < 50; ++i)
        w.tick();
    EXPECT_EQ (w.player->pending (true), 1);
    w.tick();
    ASSERT_EQ (w.player->pending (true), 2);

    // The late answer to the lost query is out of date; the new one counts.
    auto lostAnswer = std::move (w.player->queries.front().callback);
    w.player->queries.erase (w.player->queries.begin());
    lostAnswer (playing);
    w.dispatcher->runDue();
    NowPlayingInfo nothing;
    w.player->answer (true, nothing);
    w.dispatcher->runDue();
    // Only the newest query's answer counts: the stale "playing" answer is dropped, and the shared
    // measurement follows the "nothing" answer.
    EXPECT_FALSE (w.processor->isExternalPlayerPlaying());
    EXPECT_EQ (w.processor->helperLink.section->measurement.playerPlaying, 0);
    w.tick();
    EXPECT_EQ (w.processor->helperLink.section->measurement.playerPlaying, 0);
}

TEST (DuoflectProcessorTickTest, HelperLaunchBackOffHoldsAcrossTheMillisecondCounterWrapping)
{
    TickWorld w;
    TempFolder local;
    w.world.sim->folders().set (platform::KnownFolder::localAppData, local.path());
    auto program = local.child ("Quorvale Ruvezud").getChildFile (helperExecutableName);
    program.getParentDirectory().createDirectory();
    // An empty file at the expected path counts as an installed program, and the start handler
    // makes every launch fail.
    program.replaceWithText ("");
    w.world.sim->processes().setStartHandler ([] (const std::filesystem::path&) { return false; });
    w.clock().setMillisecondCounter (0xffffffffu - 50000u); // wraps 50 s in

    std::vector<double> attempts;
    for (int tick = 0; tick <= 1000; ++tick)
    {
        w.tick();
        // A rise in the count of start requests marks a new attempt; its time in seconds is the
        // tick number times 0.2.
        if (w.world.sim->processes().startRequests().size() > attempts.size())
            attempts.push_back (tick * 0.2);
    }
    ASSERT_GE (attempts.size(), 7u);
    // Gaps between successive attempts are 4.2, 8.2, 16.2, 32.2, 60.2 and 60.2 s, each a whole
    // back-off plus one tick. With 1001 ticks, 200 s, the first attempt is no later than 18.8 s
    // and the sixth retry no earlier than 181.2 s, so the 50 s wrap falls inside one of these
    // gaps.
    const double expected[] = { 4.2, 12.4, 28.6, 60.8, 121.0, 181.2 };
    for (size_t i = 0; i < 6; ++i)
        EXPECT_NEAR (attempts[i + 1] - attempts[0], expected[i], 1e-6) << i;
}

TEST (DuoflectProcessorTickTest, UnderrunsAreLoggedAtMostEveryTenSeconds)
{
    TickWorld w;
    settings::passThroughEnabledFlag (w.world.sim->folders()) = true;
    RingWriter helper (*w.world.sim, 48000);
    // The helper reports the system as silenced.
    helper.markSilenced();
    w.tick();
    auto& ring = w.processor->passThroughRing;
    std::vector<float> left (512), right (512);
    // Each call refills the ring with 20000 frames, then reads 512-frame blocks until the underrun
    // count moves, and asserts that it moved by exactly one.
    const auto starve = [&]
    {
        const auto before = ring.getUnderruns();
        helper.write (20000, RingWriter::constant (0.1f));
        for (int i = 0; i < 200 && ring.getUnderruns() == before; ++i)
            ring.read (left.data(), right.data(), 512, true, true);
        ASSERT_EQ (ring.getUnderruns(), before + 1);
    };

    for (int i = 0; i < 3; ++i)
        starve();
    // The three underruns since the last tick go into one line, with the reference rate, session
    // rate and block size.
    w.tick();
    ASSERT_EQ (w.logLines().size(), 1);
    EXPECT_EQ (w.logLines()[0], "pass-through: 3 underrun(s); reference 48000 Hz, session 44100 Hz, block 512");

    // This underrun comes before 10 s have passed since the first line, so it is held until the
    // 50th tick, the first one 10 s after it.
    starve();
    for (int i = 0; i < 49; ++i) // 9.8 s after the line
        w.tick();
    EXPECT_EQ (w.logLines().size(), 1);
    w.tick();
    ASSERT_EQ (w.logLines().size(), 2);
    EXPECT_EQ (w.logLines()[1], "pass-through: 1 underrun(s); reference 48000 Hz, session 44100 Hz, block 512");
    for (int i = 0; i < 100; ++i)
        w.tick();
    EXPECT_EQ (w.logLines().size(), 2); // nothing new, nothing said
}

TEST (DuoflectProcessorTickTest, WhenSilencingEndsOnATheReferenceIsPausedAndThatIsLoggedOnce)
{
    TickWorld w;
    auto& folders = w.world.sim->folders();
    settings::passThroughEnabledFlag (folders) = true;
    settings::keepPlayingFlag (folders) = true;
    RingWriter helper (*w.world.sim, 48000);
    shared::storeShared (helper.section().captureSupported, 1u);
    shared::storeShared (helper.section().capturePermitted, 1u);
    helper.markSilenced();
    // Each step keeps the helper's heartbeat fresh and the host calling blocks, so only the
    // silencing state can change what the tick decides.
    const auto tick = [&]
    {
        helper.stampHelper();
        w.block();
        w.tick();
    };
    tick();
    // With keep-playing on and the system silenced, the first tick marks the reference as kept
    // running on A.
    ASSERT_TRUE (w.processor->referenceKeptOnA.load());
    w.select (true);
    tick();
    w.select (false); // the reference keeps playing, silenced
    EXPECT_EQ (w.player->commands, (Commands { "play" }));

    shared::storeShared (helper.section().firstValidFrame, uint64_t { 0 }); // the helper let go
    for (int i = 0; i < 7; ++i) // 1400 ms
        tick();
    EXPECT_EQ (w.player->commands, (Commands { "play" }));
    EXPECT_TRUE (w.logLines().isEmpty());
    // The eighth tick, 1600 ms after the helper let go, is the first to act: one pause, one log
    // line, and the kept flag cleared.
    tick();
    EXPECT_EQ (w.player->commands, (Commands { "play", "pause" }));
    ASSERT_EQ (w.logLines().size(), 1);
    EXPECT_EQ (w.logLines()[0], "pass-through: the system is no longer silenced, pausing the reference on A");
    EXPECT_FALSE (w.processor->referenceKeptOnA.load());

    // Fifty more ticks repeat neither the pause nor the line.
    for (int i = 0; i < 50; ++i)
        tick();
    EXPECT_EQ (w.player->commands.size(), 2u);
    EXPECT_EQ (w.logLines().size(), 1);
}

TEST (DuoflectProcessorTickTest, ReferenceLoadAndLoopRunInTheTick)
{
    TickWorld w;
    w.processor->beginReferenceLoad ("Song", "tidal");
    w.processor->setStateProperty ("loopEnabled", true);
    // Three ticks give both the load and the loop their turn to ask. The tick's own now-playing
    // query asks with artwork, so pending(false) counts only those two.
    w.tick();
    w.tick();
    w.tick();
    // The loop's query and the load's query, both without artwork.
    EXPECT_EQ (w.player->pending (false), 2);
}

TEST (DuoflectProcessorTickTest, AnswersAfterTheProcessorIsGoneDoNothing)
{
    TickWorld w;
    w.processor->setStateProperty ("loopEnabled", true);
    w.tick();
    // A loop query is outstanding and a switch to B is pending when the processor is destroyed.
    ProcessorWorld::setParameter (*w.processor, "streamActive", 1.0f);
    ASSERT_TRUE (w.processor->isUpdatePending());
    w.processor.reset();
    NowPlayingInfo info;
    info.valid = info.isPlaying = true;
    // Both kinds of query are answered, and whatever they queued is run after the processor is
    // gone; none of it may reach the player.
    w.player->answer (true, info);
    w.player->answer (false, info);
    w.dispatcher->runDue();
    EXPECT_TRUE (w.player->commands.empty());
}
} // namespace
