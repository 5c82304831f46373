/*
 * Tests the natives that let the page pick a track in an external music app: Spotify by track URI,
 * TIDAL by id and Apple Music by link. It also tests the native that prepares a reference load.
 * SelectionNativesTest routes each Native value to its natives function. Each route gets the
 * world's players and a reply that records answers on the page. Simulated desktop calls, media
 * sessions and latches let each case decide when and how the app responds. Refused arguments must
 * be answered during the call. Accepted ones must answer later from the message thread, so the
 * tests check that the answer list is empty right after the call and then wait.
 * PrepareReferenceLoadTest sets the processor's host-playing flag and last-block stamp to check
 * when B is switched on.
 */
#include "plugin/editor/SelectionNatives.h"

#include "plugin/players/TrackSelection.h"
#include "tests/plugin/editor/PlayerNativesWorld.h"

#include <gtest/gtest.h>

using platform::MediaPlaybackStatus;
using platform::sim::Latch;
namespace text = players::selectionText;

namespace
{
// A Spotify track URI that the natives accept. Refused cases build malformed variants from it, for
// example by appending one character.
const juce::String spotifyUri = "spotify:track:4uLU6hMCjMI75M1A2tKUQC";

class SelectionNativesTest : public PlayerNativesWorld
{
public:
    // Selects which selection native call() reaches.
    enum class Native
    {
        spotify,
        tidal,
        appleMusic
    };

    // Only the Spotify route is given the processor, and the tests below show that a valid Spotify
    // pick selects B during the call. Every route answers through page.reply(), so answers collect
    // in page.answers in arrival order.
    void call (Native native, const juce::Array<juce::var>& arguments)
    {
        switch (native)
        {
            case Native::spotify:
                natives::playTrackUri (*processor, players(), arguments, page.reply());
                break;
            case Native::tidal:
                natives::playTidalSelection (players(), arguments, page.reply());
                break;
            case Native::appleMusic:
                natives::playAppleMusicSelection (players(), arguments, page.reply());
                break;
        }
    }

    // Counts the simulated desktop calls that begin with "open ", which are link launches. Refused
    // arguments must leave this at zero.
    std::size_t linksOpened() { return world.sim->desktop().callsStartingWith ("open ").size(); }

    // What a case does once the native returned, before its answer is awaited.
    std::function<void()> releaseAfterCall;
};

// A fresh world per case of a table.
struct SelectionCaseWorld final : SelectionNativesTest
{
    // gtest fixtures are abstract until TestBody is defined. The empty override lets a table loop
    // inside a plain TEST build a separate world for each case.
    void TestBody() override {}
};

// Each refused case must get exactly one answer during the call, leave B unselected and leave the
// selection generation at 0. For Spotify, a non-track URI, a web link, an empty id, an extra
// character or a 100000-character id gets a void answer. A valid URI whose title or artist is
// missing or blank gets selectAgainText. TIDAL and Apple Music answer searchUnavailableText when
// given too few arguments or five arguments instead of four.
TEST_F (SelectionNativesTest, RefusedArgumentsAreAnsweredAtOnceAndChangeNothing)
{
    struct Case
    {
        Native native;
        juce::Array<juce::var> arguments;
        juce::var answer;
    };
    const std::vector<Case> cases {
        { Native::spotify, {}, {} },
        { Native::spotify, args ({ "spotify:album:abc", "T", "A" }), {} },
        { Native::spotify, args ({ "https://open.spotify.com/track/abc", "T", "A" }), {} },
        { Native::spotify, args ({ "spotify:track:", "T", "A" }), {} },
        { Native::spotify, args ({ spotifyUri + "x", "T", "A" }), {} },
        { Native::spotify, args ({ "spotify:track:" + juce::String::repeatedString ("a", 100000), "T", "A" }), {} },
        { Native::spotify, args ({ spotifyUri }), natives::selectAgainText },
        { Native::spotify, args ({ spotifyUri, "T" }), natives::selectAgainText },
        { Native::spotify, args ({ spotifyUri, "T", "   " }), natives::selectAgainText },
        { Native::spotify, args ({ spotifyUri, " \t", "A" }), natives::selectAgainText },
        { Native::tidal, {}, natives::searchUnavailableText },
        { Native::tidal, args ({ "42", "T", "A" }), natives::searchUnavailableText },
        { Native::tidal, args ({ "42", "T", "A", "Album", "x" }), natives::searchUnavailableText },
        { Native::appleMusic, args ({ "https://music.apple.com/us/album/x/1", "T", "A" }), natives::searchUnavailableText },
        { Native::appleMusic, args ({ "https://music.apple.com/us/album/x/1", "T", "A", "Al", "x" }),
          natives::searchUnavailableText },
    };
    for (const auto& c : cases)
    {
        // The arguments, written as JSON, label any failing assertion so the case can be
        // identified.
        const auto name = juce::JSON::toString (juce::var (c.arguments), true);
        const auto before = page.answers.size();
        call (c.native, c.arguments);
        ASSERT_EQ (page.answers.size(), before + 1) << name;
        // isVoid is checked separately because a void var and an empty string give the same
        // toString text.
        EXPECT_EQ (page.answers.back().isVoid(), c.answer.isVoid()) << name;
        EXPECT_EQ (page.answers.back().toString(), c.answer.toString()) << name;
        EXPECT_FALSE (processor->isBSelected()) << name;
        // A generation still at 0 shows that no selection job was registered.
        EXPECT_EQ (players().selectionGeneration(), 0) << name;
    }
    // Draining the workers and posted messages lets any late answer arrive. The total must still
    // equal one answer per case, and no link may have been opened.
    ASSERT_TRUE (world.sim->workerRuntime().waitUntilIdle());
    deliverPostedMessages();
    EXPECT_EQ (page.answers.size(), cases.size());
    EXPECT_EQ (linksOpened(), 0u);
}

// Every result text of opening a track reaches the page, from the message
// thread, whatever thread the music-app control answered on.
TEST (SelectionNatives, EveryResultTextReachesThePageLater)
{
    using Native = SelectionNativesTest::Native;
    // arrange prepares the simulated apps before the call. selectsB is whether B must already be
    // on when the call returns.
    struct Case
    {
        const char* name;
        std::function<void (SelectionCaseWorld&)> arrange;
        Native native;
        juce::Array<juce::var> arguments;
        juce::String expected;
        bool selectsB;
    };
    // Launching the link sets the TIDAL session to playing, so the job sees the track start and
    // answers with an empty string.
    const auto opensPlaying = [] (SelectionCaseWorld& t)
    {
        auto session = t.sessions().add ("TIDAL.exe");
        session->setTrack ("Song", "Artist");
        t.world.sim->desktop().setShellHandler ([session] (const std::string&, platform::ShowCommand)
                                                {
                                                    session->setStatus (MediaPlaybackStatus::playing);
                                                    return 42;
                                                });
    };
    // The Spotify session refuses play, so playback never starts and the job must end with the
    // Spotify timeout text.
    const auto spotifyNeverStarts = [] (SelectionCaseWorld& t)
    {
        auto session = t.sessions().add ("Spotify.exe");
        session->setTrack ("Song", "Artist");
        session->refuse ("play");
    };
    // play is scripted to report success but the status never changes, so the job waits and ends
    // with the app timeout text.
    const auto acceptedPlayWithoutEffect = [] (SelectionCaseWorld& t)
    {
        auto session = t.sessions().add ("TIDAL.exe");
        session->setTrack ("Song", "Artist");
        session->script ("play", [] (int64_t) { return std::optional (platform::MediaReply<bool> { true, 0 }); });
    };
    // The shell handler returns 2, which this case expects to be reported as cannotOpen.
    const auto shellRefuses = [] (SelectionCaseWorld& t)
    { t.world.sim->desktop().setShellHandler ([] (const std::string&, platform::ShowCommand) { return 2; }); };
    // The exception thrown from the shell must turn into text::failed rather than escaping the
    // job.
    const auto shellThrows = [] (SelectionCaseWorld& t)
    {
        t.world.sim->desktop().setShellHandler ([] (const std::string&, platform::ShowCommand) -> intptr_t
                                                { throw std::runtime_error ("shell"); });
    };
    // Eight seeks are blocked at the latch, which fills the players' command slots, so the
    // selection is expected to answer busy. Opening the latch afterwards lets the seeks finish.
    const auto commandPoolFull = [] (SelectionCaseWorld& t)
    {
        auto session = t.sessions().add ("TIDAL.exe");
        auto latch = std::make_shared<Latch>();
        session->blockAt ("seek", latch);
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE (t.players().seekExternalPlayback (1.0));
        t.releaseAfterCall = [latch] { latch->open(); };
    };
    // The job blocks in pause. After the call, the case waits for it to arrive, reschedules pause,
    // starts a newer pause through the players and only then releases the latch, so the first job
    // ends with text::changed.
    const auto newerSelectionFollows = [] (SelectionCaseWorld& t)
    {
        auto session = t.sessions().add ("TIDAL.exe");
        auto latch = std::make_shared<Latch>();
        session->blockAt ("pause", latch);
        t.releaseAfterCall = [&t, session, latch]
        {
            ASSERT_TRUE (latch->waitForArrival());
            session->script ("pause", {});
            t.players().pauseExternalPlayback();
            latch->open();
        };
    };
    const auto nothing = [] (SelectionCaseWorld&) {};

    // TIDAL and Apple Music take four arguments (id or link, title, artist, album). Spotify takes
    // three.
    const auto tidal = NativesWorld::args ({ "42", "Song", "Artist", "Album" });
    const auto apple = NativesWorld::args ({ "https://music.apple.com/us/album/x/1", "Song", "Artist", "Album" });
    const auto spotify = NativesWorld::args ({ spotifyUri, "Song", "Artist" });
    // Both Spotify cases expect B on even when the pick fails, because B is selected before the
    // job runs. An http Apple link and a TIDAL id containing a letter pass the synchronous check
    // and are reported as invalid only in the later answer.
    const std::vector<Case> cases {
        { "playing", opensPlaying, Native::tidal, tidal, "", false },
        { "changed", newerSelectionFollows, Native::tidal, tidal, text::changed, false },
        { "cannot open", shellRefuses, Native::appleMusic, apple, text::cannotOpen, false },
        { "spotify timeout", spotifyNeverStarts, Native::spotify, spotify, text::spotifyTimeout, true },
        { "app timeout", acceptedPlayWithoutEffect, Native::tidal, tidal, text::appTimeout, false },
        { "failed", shellThrows, Native::tidal, tidal, text::failed, false },
        { "busy", commandPoolFull, Native::spotify, spotify, text::busy, true },
        { "invalid apple", nothing, Native::appleMusic, NativesWorld::args ({ "http://music.apple.com/x/1", "Song", "A", "Al" }),
          text::appleMusicInvalid, false },
        { "invalid tidal", nothing, Native::tidal, NativesWorld::args ({ "12a", "Song", "A", "Al" }), text::tidalInvalid, false },
    };
    for (const auto& c : cases)
    {
        SelectionCaseWorld t;
        // Both UI automation kinds are switched off, so a case can reach the apps only through the
        // simulated sessions and shell.
        t.world.sim->uiAutomation().setAvailable (platform::AutomationKind::current, false);
        t.world.sim->uiAutomation().setAvailable (platform::AutomationKind::classic, false);
        c.arrange (t);
        t.call (c.native, c.arguments);
        // Nothing may be answered during the call, including the cases whose id turns out to be
        // invalid.
        EXPECT_TRUE (t.page.answers.empty()) << c.name;
        EXPECT_EQ (t.processor->isBSelected(), c.selectsB) << c.name;
        // The release runs after the immediate checks so that a blocked job cannot answer before
        // they are made.
        if (t.releaseAfterCall)
            t.releaseAfterCall();
        ASSERT_TRUE (t.page.waitForAnswers (1)) << c.name;
        EXPECT_TRUE (t.page.answers[0].isString()) << c.name;
        EXPECT_EQ (t.page.answers[0].toString(), c.expected) << c.name;
        // After the awaited answer, workers and posted messages are drained, so a second answer
        // for the same call would break the count of one.
        ASSERT_TRUE (t.world.sim->workerRuntime().waitUntilIdle());
        deliverPostedMessages();
        EXPECT_EQ (t.page.answers.size(), 1u) << c.name;
    }
}

// The page is rebuilt while the job is blocked in pause. The changed text it later produces must
// be dropped rather than reach the new page.
TEST_F (SelectionNativesTest, ASelectionAnsweredAfterThePageWasRebuiltIsDropped)
{
    auto session = sessions().add ("TIDAL.exe");
    auto latch = std::make_shared<Latch>();
    session->blockAt ("pause", latch);
    // Empty artist and album are given here, and the pick still starts a job that blocks at pause.
    call (Native::tidal, args ({ "42", "Song", "", "" }));
    ASSERT_TRUE (latch->waitForArrival());
    page.rebuild();
    players().pauseExternalPlayback(); // the job ends with its changed text
    session->script ("pause", {});
    latch->open();
    ASSERT_TRUE (world.sim->workerRuntime().waitUntilIdle());
    deliverPostedMessages();
    EXPECT_TRUE (page.answers.empty());
}

// Spaces around the title and artist are tolerated. The opened link is the URI with ":play"
// appended, followed by the show command the simulated desktop records.
TEST_F (SelectionNativesTest, AValidSpotifyPickSelectsBAtOnceAndAnswersWhenTheTrackPlays)
{
    auto session = sessions().add ("Spotify.exe");
    session->setTrack ("Song", "Artist");
    world.sim->desktop().setShellHandler ([session] (const std::string&, platform::ShowCommand)
                                          {
                                              session->setStatus (MediaPlaybackStatus::playing);
                                              return 42;
                                          });
    call (Native::spotify, args ({ spotifyUri, " Song", "Artist " }));
    EXPECT_TRUE (processor->isBSelected());
    EXPECT_TRUE (page.answers.empty());
    ASSERT_TRUE (page.waitForAnswers (1));
    EXPECT_EQ (page.answers[0].toString(), "");
    EXPECT_EQ (world.sim->desktop().callsStartingWith ("open ").front(), "open " + (spotifyUri + ":play").toStdString() + " 4");
}

class PrepareReferenceLoadTest : public NativesWorld
{
public:
    // Sets whether the host reports playing and stamps its last processed block msAgo milliseconds
    // before the simulated wall clock.
    void hostLastRan (bool playing, juce::int64 msAgo)
    {
        processor->hostPlaying.store (playing);
        processor->lastBlockStampMs.store (world.sim->clock().wallMillis() - msAgo);
    }

    juce::var prepare (const juce::Array<juce::var>& arguments) { return natives::prepareReferenceLoad (*processor, arguments); }
};

// B is switched on when the host is stopped, or when it claims to play but its last block is old.
// Here 100 and 499 ms do not count as old and 600 ms does. Every case answers void and leaves a
// reference load pending.
TEST_F (PrepareReferenceLoadTest, SelectsBOnlyWhileTheHostIsStopped)
{
    struct Case
    {
        bool playing;
        juce::int64 msAgo;
        bool selectsB;
    };
    for (const auto& c : { Case { true, 100, false }, Case { true, 499, false }, Case { true, 600, true }, Case { false, 100, true } })
    {
        // Each case gets a new processor so a B selected by an earlier case cannot carry over.
        auto fresh = world.makeProcessor();
        std::swap (processor, fresh);
        hostLastRan (c.playing, c.msAgo);
        EXPECT_TRUE (prepare (args ({ "Song", "spotify" })).isVoid());
        EXPECT_EQ (processor->isBSelected(), c.selectsB) << c.playing << " " << c.msAgo;
        EXPECT_TRUE (processor->isReferenceLoadPending());
    }
}

// With B already on and the host playing, B stays selected and the load is still marked pending.
TEST_F (PrepareReferenceLoadTest, WithBSelectedTheLoadStillBegins)
{
    processor->switchToB();
    hostLastRan (true, 50);
    prepare (args ({ "Song", "tidal" }));
    EXPECT_TRUE (processor->isBSelected());
    EXPECT_TRUE (processor->isReferenceLoadPending());
}

// Zero, one or three arguments must answer void and change neither the selection nor the pending
// load.
TEST_F (PrepareReferenceLoadTest, AnyCountButTwoDoesNothing)
{
    for (const auto& arguments : { juce::Array<juce::var> {}, args ({ "Song" }), args ({ "Song", "spotify", "x" }) })
    {
        EXPECT_TRUE (prepare (arguments).isVoid());
        EXPECT_FALSE (processor->isBSelected());
        EXPECT_FALSE (processor->isReferenceLoadPending());
    }
}
} // namespace
