/*
 * These tests cover seeking the reference track in the target app. A request first seeks the media
 * session, then reads the timeline back. If the seek did not land, or the session has no position
 * control, the value is written to the scrubber slider that sits under TransportBar › LCD in the
 * app's window. `AppleMusicWorld` sets up one session, and its `seek` waits for the background
 * work through `settle`. The other cases cover how slider values are scaled, which window is
 * chosen, requests that are ignored, queued requests, an early pause and a worker that fails to
 * start.
 */
#include "PlayersWorld.h"

#include "plugin/players/AppleMusicSeek.h"

using platform::sim::el;
using platform::sim::Latch;

namespace
{
struct AppleMusicWorld : PlayersWorld
{
    std::shared_ptr<platform::sim::SimMediaSession> session = sessions().add ("AppleInc.AppleMusicWin_x!App");

    explicit AppleMusicWorld (double durationSeconds = 241.0)
    {
        session->setTrack ("Song", "Artist \xE2\x80\x94 Album", "");
        // Times are in units of 100 ns, so the default of 241 s becomes 2,410,000,000 ticks.
        session->setTimeline ({ 0, static_cast<int64_t> (durationSeconds * 1.0e7), 0 });
    }

    // A window with the app's transport bar and its scrubber.
    std::shared_ptr<platform::sim::SimElement> addScrubberWindow (double minimum, double maximum, const std::string& program = "AppleMusic.exe")
    {
        // The scrubber is nested as window › TransportBar › LCD › LCDScrubber, and its range
        // records every value set on it.
        auto scrubber = el ("Scrubber")->withId ("LCDScrubber")->slider (minimum, maximum);
        addAppWindow ("C:\\Apps\\" + program,
                      el ("w")->add (el ("bar")->withId ("TransportBar")->add (el ("lcd")->withId ("LCD")->add (scrubber))));
        return scrubber;
    }

    void seek (double seconds, const juce::String& key = "Song|Artist")
    {
        // The default key matches the title and the first artist set in the constructor.
        players.seekWindowsReferenceTrack (seconds, "com.apple.music", key, false);
        settle();
    }
};
} // namespace

TEST (AppleMusicSeek, TheSessionSeekIsCheckedAndTheSliderUsedWhenItDidNotLand)
{
    struct Case
    {
        const char* name;
        bool positionEnabled;
        double reportedOffset; // where the app says it is after the seek, from the target
        bool sliderExpected;
        int sessionSeeks;
    };
    // A position 0.5 s from the target counts as landed, while 1 s off sends the slider 100.
    // Without position control, no session seek is sent at all.
    for (const auto& c : { Case { "lands", true, 0.5, false, 1 }, Case { "a second off", true, 1.0, true, 1 },
                           Case { "no position control", false, 0.0, true, 0 } })
    {
        AppleMusicWorld world;
        world.session->setPositionEnabled (c.positionEnabled);
        // The scripted reply places the timeline `offset` seconds past the requested ticks and
        // reports success.
        world.session->script ("seek", [&world, offset = c.reportedOffset] (int64_t ticks)
                               {
                                   world.session->setTimeline ({ ticks + static_cast<int64_t> (offset * 1.0e7), 2410000000, 0 });
                                   return std::optional (platform::MediaReply<bool> { true, 0 });
                               });
        auto scrubber = world.addScrubberWindow (0.0, 243.0);
        world.seek (100.0);
        // Here "seek 1000000000" is 100 s in ticks.
        EXPECT_EQ (world.session->countOf ("seek 1000000000"), c.sessionSeeks) << c.name;
        EXPECT_EQ (scrubber->range->valuesSet, c.sliderExpected ? std::vector<double> { 100.0 } : std::vector<double> {}) << c.name;
    }
}

TEST (AppleMusicSeek, SliderValuesFollowTheSlidersRange)
{
    struct Case
    {
        double duration, minimum, maximum, position;
        std::vector<double> expected;
    };
    // In order, these cases show the following. With a maximum near the duration, the slider gets
    // seconds, and 300 is clamped to 241. With a maximum of 1 it gets a fraction: 120.5 / 241 =
    // 0.5. With a maximum of 100 it gets a percentage: 60.25 / 241 × 100 = 25. A maximum of 1000
    // or a minimum of 1 sets nothing.
    const std::vector<Case> cases {
        { 241.0, 0.0, 243.0, 100.0, { 100.0 } },
        { 241.0, 0.0, 243.0, 300.0, { 241.0 } },
        { 241.0, 0.0, 1.0, 120.5, { 0.5 } },
        { 241.0, 0.0, 100.0, 60.25, { 25.0 } },
        { 241.0, 0.0, 1000.0, 100.0, {} },
        { 241.0, 1.0, 243.0, 100.0, {} },
    };
    for (const auto& c : cases)
    {
        AppleMusicWorld world (c.duration);
        // The session seek is refused so that every case takes the slider path.
        world.session->refuse ("seek");
        auto scrubber = world.addScrubberWindow (c.minimum, c.maximum);
        world.seek (c.position);
        ASSERT_EQ (scrubber->range->valuesSet.size(), c.expected.size()) << c.maximum;
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR (scrubber->range->valuesSet[i], c.expected[i], 1e-9);
    }
}

TEST (AppleMusicSeek, TheFirstWindowWithAUsableScrubberDecides)
{
    {
        AppleMusicWorld world;
        world.session->refuse ("seek");
        auto lcd = el ("lcd")->withId ("LCD");
        // The first window has no scrubber under LCD, and the second has a read-only one. Both are
        // passed over, and the third window, under another program name, gets the value.
        world.addAppWindow ("C:\\Apps\\AppleMusic.exe", el ("w")->add (el ("b")->withId ("TransportBar")->add (lcd)->add (el ("x")->withId ("LCD"))));
        auto readOnly = el ("s")->withId ("LCDScrubber")->slider (0.0, 243.0, true);
        world.addAppWindow ("C:\\Apps\\AppleMusic.exe",
                            el ("w")->add (el ("b")->withId ("TransportBar")->add (el ("l")->withId ("LCD")->add (readOnly))));
        auto good = world.addScrubberWindow (0.0, 243.0, "AppleMusicWin.exe");
        world.seek (100.0);
        EXPECT_TRUE (readOnly->range->valuesSet.empty());
        EXPECT_EQ (good->range->valuesSet, std::vector<double> { 100.0 });
    }
    {
        AppleMusicWorld world;
        world.session->refuse ("seek");
        // The first window with a scrubber decides even when its range is rejected, so the later,
        // usable one is left alone. The automation timeouts are set exactly once.
        auto deciding = world.addScrubberWindow (0.0, 1000.0);
        auto later = world.addScrubberWindow (0.0, 243.0);
        world.seek (100.0);
        EXPECT_TRUE (deciding->range->valuesSet.empty());
        EXPECT_TRUE (later->range->valuesSet.empty());
        EXPECT_EQ (world.automation().timeoutsSet(), (std::vector<std::pair<int, int>> { { 500, 500 } }));
    }
}

TEST (AppleMusicSeek, NothingHappensForAnotherTrackOrNoDuration)
{
    struct Case
    {
        const char* key;
        double duration;
    };
    // A key that includes the album, a different title, or a zero duration all leave the session,
    // the slider and the focus lock untouched.
    for (const auto& c : { Case { "Song|Artist \xE2\x80\x94 Album", 241.0 }, Case { "Other|Artist", 241.0 }, Case { "Song|Artist", 0.0 } })
    {
        AppleMusicWorld world (c.duration);
        world.desktop().addOwnWindow();
        auto scrubber = world.addScrubberWindow (0.0, 243.0);
        world.seek (10.0, juce::String::fromUTF8 (c.key));
        EXPECT_TRUE (world.session->commands().empty()) << c.key;
        EXPECT_TRUE (scrubber->range->valuesSet.empty());
        EXPECT_EQ (world.desktop().countOf ("lock"), 0); // no guard either
    }
}

TEST (AppleMusicSeek, OnlyTheNewestOfTheQueuedSeeksRuns)
{
    AppleMusicWorld world;
    auto latch = std::make_shared<Latch>();
    // The first request is held inside its session seek, so the next three queue up behind it.
    world.session->blockAt ("seek", latch);
    world.players.seekWindowsReferenceTrack (10.0, "com.apple.music", "Song|Artist", false);
    ASSERT_TRUE (latch->waitForArrival());
    world.session->script ("seek", {});
    for (const double position : { 20.0, 30.0, 40.0 })
        world.players.seekWindowsReferenceTrack (position, "com.apple.music", "Song|Artist", false);
    latch->open();
    world.settle();
    // The first stops at its next check (no verification, no slider); 20 and 30 never run.
    EXPECT_EQ (world.session->commands(), (std::vector<std::string> { "seek 100000000", "seek 400000000" }));
    EXPECT_EQ (world.runtime().threadsStarted(), 1);
    EXPECT_FALSE (world.context()->seekWorkerRunning);
}

TEST (AppleMusicSeek, APauseRightAfterTheRequestStopsIt)
{
    AppleMusicWorld world;
    world.desktop().addOwnWindow();
    auto scrubber = world.addScrubberWindow (0.0, 243.0);
    auto latch = std::make_shared<Latch>();
    world.session->refuse ("seek");
    // The worker is held at its playback read while a pause arrives. It then stops before the
    // slider, and the lock it took is released exactly once.
    world.session->blockAt ("playbackInfo", latch);
    world.players.seekWindowsReferenceTrack (10.0, "com.apple.music", "Song|Artist", false);
    ASSERT_TRUE (latch->waitForArrival());
    world.players.pauseExternalPlayback();
    latch->open();
    world.settle();
    EXPECT_TRUE (scrubber->range->valuesSet.empty());
    EXPECT_EQ (world.desktop().countOf ("lock"), 1);
    EXPECT_EQ (world.desktop().countOf ("unlock"), 1);
}

TEST (AppleMusicSeek, AWorkerThatCannotStartDropsTheRequest)
{
    AppleMusicWorld world;
    // The refused start leaves no worker running and no pending request. A second request then
    // starts normally and sends the one seek of 10 s.
    world.runtime().refuseThreadStarts (1);
    world.seek (10.0);
    EXPECT_FALSE (world.context()->seekWorkerRunning);
    EXPECT_FALSE (world.context()->pendingAppleMusicSeek.has_value());
    world.seek (10.0);
    EXPECT_EQ (world.session->commands(), std::vector<std::string> { "seek 100000000" });
}
