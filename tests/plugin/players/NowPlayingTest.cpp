/*
 * Drives the players' now-playing fetch and reveal-app requests against simulated media sessions
 * and a simulated desktop held by PlayersWorld, then checks the records and booleans they answer
 * with. Each request answers through a callback captured by an Answer; a test waits on it and
 * calls settle before it checks side effects. The cases cover app-id mapping, timeline unit
 * conversion, failure of single session queries, a full query pool answering at once, a worker
 * that cannot start, and how a window or packaged app is brought forward.
 */
#include "PlayersWorld.h"

using platform::MediaPlaybackStatus;
using platform::sim::Latch;

namespace
{
// Used to join artist and album in one field, which the fetch must split for one app.
const std::string dashSep = " \xE2\x80\x94 ";

// A session with every field filled, so each test changes only the part it is about.
std::shared_ptr<platform::sim::SimMediaSession> scriptedSession (PlayersWorld& world, const std::string& appId)
{
    auto session = world.sessions().add (appId);
    session->setTrack ("Song", "Artist", "Album");
    // The assertions show tick values divided by ten million: 1234567890 gives 123.456789 s
    // elapsed and 2410000000 gives 241 s. The third, after the same division, is 13300000000,
    // which is 11644473600 s above the expected epoch value of 1655526400.
    session->setTimeline ({ 1234567890, 2410000000, 133000000000000000 });
    session->setStatus (MediaPlaybackStatus::playing);
    session->setThumbnail ({ 0xFF, 0xD8, 0xFF });
    return session;
}

NowPlayingInfo fetch (PlayersWorld& world, bool withArtwork)
{
    Answer<NowPlayingInfo> answer;
    world.players.fetchNowPlayingInfo (answer.callback(), withArtwork);
    auto info = answer.get();
    world.settle();
    // Exactly one callback per request, on success and on failure alike.
    EXPECT_EQ (answer.calls.load(), 1);
    return info;
}
} // namespace

TEST (NowPlaying, AScriptedSessionGivesTheExactRecord)
{
    PlayersWorld world;
    scriptedSession (world, "Spotify.exe");
    const auto info = fetch (world, true);
    // The session id is kept as appUserModelId, while sourceAppId is mapped to another form.
    EXPECT_EQ (info.sourceAppId, "com.spotify.client");
    EXPECT_EQ (info.appUserModelId, "Spotify.exe");
    EXPECT_EQ (info.title, "Song");
    EXPECT_EQ (info.artist, "Artist");
    EXPECT_EQ (info.album, "Album");
    EXPECT_DOUBLE_EQ (info.elapsedSeconds, 123.456789);
    EXPECT_DOUBLE_EQ (info.durationSeconds, 241.0);
    EXPECT_DOUBLE_EQ (info.infoTimestampEpoch, 1655526400.0);
    EXPECT_TRUE (info.isPlaying);
    EXPECT_TRUE (info.valid);
    EXPECT_EQ (info.artworkDataUrl, "data:image/jpeg;base64,/9j/");

    // Without artwork requested the data URL stays empty, even though the session has a thumbnail.
    EXPECT_EQ (fetch (world, false).artworkDataUrl, "");
}

TEST (NowPlaying, AppleMusicArtistIsSplitAndStatusOtherThanPlayingIsNotPlaying)
{
    PlayersWorld world;
    auto session = world.sessions().add ("AppleInc.AppleMusicWin_x!App");
    // The album field is empty and the artist field holds both parts; the fetch splits them for
    // this app id.
    session->setTrack ("Song", "Artist" + dashSep + "Album", "");
    session->setStatus (MediaPlaybackStatus::paused);
    const auto info = fetch (world, false);
    EXPECT_EQ (info.sourceAppId, "com.apple.music");
    EXPECT_EQ (info.artist, "Artist");
    EXPECT_EQ (info.album, "Album");
    EXPECT_FALSE (info.isPlaying);
}

TEST (NowPlaying, FailuresEmptyTheRecordExceptInTheArtwork)
{
    // Each named session query fails in a fresh world. A thumbnail failure only drops the artwork;
    // any other failure gives the empty, invalid record.
    for (const char* failing : { "properties", "timeline", "playbackInfo", "appId", "thumbnail" })
    {
        PlayersWorld world;
        auto session = scriptedSession (world, "Spotify.exe");
        session->fail (failing, platform::mediaFailure::unavailable);
        const auto info = fetch (world, true);
        if (std::string (failing) == "thumbnail")
        {
            EXPECT_EQ (info.title, "Song");
            EXPECT_TRUE (info.valid);
            EXPECT_EQ (info.artworkDataUrl, "");
        }
        else
        {
            EXPECT_EQ (info.title, "") << failing;
            EXPECT_FALSE (info.valid) << failing;
            EXPECT_EQ (info.elapsedSeconds, 0.0) << failing;
            EXPECT_EQ (info.sourceAppId, "") << failing;
        }
    }
}

TEST (NowPlaying, NoSessionOrNoTitleIsNotValid)
{
    PlayersWorld world;
    // With no session the record is invalid. With an empty title it is also invalid, but the other
    // fields are still filled.
    EXPECT_FALSE (fetch (world, true).valid);
    auto session = scriptedSession (world, "Spotify.exe");
    session->setTrack ("", "Artist", "Album");
    const auto info = fetch (world, true);
    EXPECT_FALSE (info.valid);
    EXPECT_EQ (info.artist, "Artist");
}

TEST (NowPlaying, AFullQueryPoolAnswersAtOnceOnTheCallersThread)
{
    PlayersWorld world;
    auto session = scriptedSession (world, "Spotify.exe");
    auto latch = std::make_shared<Latch>();
    session->blockAt ("properties", latch);
    std::vector<std::unique_ptr<Answer<NowPlayingInfo>>> blocked;
    // Four requests are held at the properties query by the latch, which fills the pool.
    for (int i = 0; i < 4; ++i)
    {
        blocked.push_back (std::make_unique<Answer<NowPlayingInfo>>());
        world.players.fetchNowPlayingInfo (blocked.back()->callback(), true);
    }
    Answer<NowPlayingInfo> refused;
    // The fifth request is refused: its callback has already run when fetchNowPlayingInfo returns,
    // on the test's own thread, with an invalid record.
    world.players.fetchNowPlayingInfo (refused.callback(), true);
    ASSERT_TRUE (refused.arrived());
    EXPECT_EQ (refused.thread, std::this_thread::get_id());
    EXPECT_FALSE (refused.get().valid);

    Answer<bool> revealRefused;
    // While the pool is still full, reveal is also answered at once with false.
    world.players.revealNowPlayingApp (revealRefused.callback());
    ASSERT_TRUE (revealRefused.arrived());
    EXPECT_FALSE (revealRefused.get());

    // Opening the latch lets the held workers finish; they answer on their own threads with the
    // full record.
    latch->open();
    for (auto& answer : blocked)
    {
        EXPECT_EQ (answer->get().title, "Song");
        EXPECT_NE (answer->thread, std::this_thread::get_id());
    }
}

TEST (NowPlaying, AWorkerThatCannotStartStillAnswersTheEmptyRecord)
{
    PlayersWorld world;
    scriptedSession (world, "Spotify.exe");
    // One apartment join fails, so the worker never starts. The request must still be answered,
    // the in-flight count must return to zero, and the next fetch must succeed.
    world.runtime().failApartmentJoins (1);
    EXPECT_FALSE (fetch (world, true).valid);
    EXPECT_EQ (world.context()->mediaQueryInFlight.load(), 0);
    EXPECT_TRUE (fetch (world, true).valid);
}

TEST (RevealNowPlayingApp, BringsTheFirstVisibleUnownedWindowOfTheAppForward)
{
    PlayersWorld world;
    world.sessions().add ("Spotify.exe");
    platform::sim::SimWindow owned;
    owned.programPath = "C:\\Apps\\Spotify.exe";
    // Skipped although its path matches, because it has an owner.
    owned.owner = 0x999;
    world.desktop().addWindow (owned);
    platform::sim::SimWindow invisible;
    invisible.programPath = "C:\\Apps\\Spotify.exe";
    invisible.visible = false;
    world.desktop().addWindow (invisible);
    world.addAppWindow ("C:\\Other\\other.exe");
    // Path matching ignores case. This window comes after the owned, invisible and other-program
    // windows, and since it is minimised it is restored before it is brought forward.
    const auto target = world.addAppWindow ("C:\\Apps\\SPOTIFY.EXE");
    world.desktop().setMinimised (target, true);

    Answer<bool> answer;
    world.players.revealNowPlayingApp (answer.callback());
    EXPECT_TRUE (answer.get());
    world.settle();
    // Only the target window gets calls: first restore, then foreground.
    EXPECT_EQ (world.desktop().calls(),
               (std::vector<std::string> { "restore " + std::to_string (target), "foreground " + std::to_string (target) }));
}

TEST (RevealNowPlayingApp, APackagedAppWithoutAWindowIsActivatedByItsId)
{
    struct Case
    {
        std::string appId;
        int32_t activation;
        bool expected;
        bool activates;
    };
    // The Apple Music id has no window, so it is activated by id; a result of -5 still activates
    // it but answers false. The "Chrome" id is neither activated nor answered true.
    for (const auto& c : { Case { "AppleInc.AppleMusicWin_x!App", 0, true, true }, Case { "AppleInc.AppleMusicWin_x!App", -5, false, true },
                           Case { "Chrome", 0, false, false } })
    {
        PlayersWorld world;
        world.sessions().add (c.appId);
        world.desktop().setActivationResult (c.activation);
        Answer<bool> answer;
        world.players.revealNowPlayingApp (answer.callback());
        EXPECT_EQ (answer.get(), c.expected) << c.appId;
        world.settle();
        EXPECT_EQ (world.desktop().countOf ("activate " + c.appId), c.activates ? 1 : 0);
    }
}

// With no session there is nothing to reveal, so the answer is false.
TEST (RevealNowPlayingApp, NothingPlayingIsFalse)
{
    PlayersWorld world;
    Answer<bool> answer;
    world.players.revealNowPlayingApp (answer.callback());
    EXPECT_FALSE (answer.get());
}
