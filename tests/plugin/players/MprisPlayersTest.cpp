#include "tests/helper/SlowServerProxy.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/Eventually.h"
#include "tests/support/ScriptedMprisPlayer.h"

#include "plugin/players/ExternalPlayers.h"
#include "plugin/players/PlayersContext.h"

#include "platform/linux/MprisBus.h"
#include "platform/linux/MprisSessions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The music-app control over the real Linux platform, on a private bus.
struct MprisWorld
{
    PrivateSessionBus bus;
    std::shared_ptr<platform::Platform> linuxPlatform = platform::makeLinuxPlatform();
    ExternalPlayers players { linuxPlatform };

    // The answer, or the empty record when none came in time (a late answer
    // then goes nowhere).
    NowPlayingInfo nowPlaying (bool withArtwork = true, std::chrono::milliseconds limit = std::chrono::seconds (30))
    {
        auto answer = std::make_shared<std::promise<NowPlayingInfo>>();
        auto future = answer->get_future();
        players.fetchNowPlayingInfo ([answer] (NowPlayingInfo info) { answer->set_value (std::move (info)); }, withArtwork);
        if (future.wait_for (limit) != std::future_status::ready)
        {
            ADD_FAILURE() << "no answer within " << limit.count() << " ms";
            return {};
        }
        return future.get();
    }

    bool waitForIdleCommands()
    {
        for (int i = 0; i < 3000 && players.context()->mediaCommandInFlight.load() != 0; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        return players.context()->mediaCommandInFlight.load() == 0;
    }
};

ScriptedMprisPlayer::State spotifyState()
{
    ScriptedMprisPlayer::State state;
    state.desktopEntry = "spotify";
    return state;
}

// However many players hang, one query ends by its bus deadline; the rest is
// room for a busy machine.
constexpr auto queryLimit = std::chrono::milliseconds (platform::BusDeadline::taskLimitMs + 2000);

using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// Players on the bus, of which all but the one the bus lists last never
// answer; that one plays. Every hung player is asked before it.
struct HungBesideOnePlaying
{
    HungBesideOnePlaying (const std::string& busAddress, int hungCount)
    {
        for (int i = 0; i <= hungCount; ++i)
        {
            auto state = spotifyState();
            state.title = "Hung " + std::to_string (i);
            players.emplace ("org.mpris.MediaPlayer2.p" + std::to_string (i),
                             std::make_unique<ScriptedMprisPlayer> (busAddress, "p" + std::to_string (i), state));
        }
        platform::MprisBus probe;
        const auto listed = probe.playerNames (platform::BusDeadline());
        if (listed.failed() || listed.value.size() != players.size())
            return;
        playing = players.at (listed.value.back()).get();
        playing->update ([] (auto& s) { s.title = "Song"; });
        for (auto& [name, player] : players)
            if (player.get() != playing)
                player->hang();
    }

    std::map<std::string, std::unique_ptr<ScriptedMprisPlayer>> players;
    ScriptedMprisPlayer* playing = nullptr;
};

// The bus as this process's own calls see it on a busy machine: a delay line
// in front of the real bus, made the session bus while it lives. Players
// that join the real bus directly answer on time.
struct SlowBusInFront
{
    explicit SlowBusInFront (const PrivateSessionBus& bus)
        : delayLine (socket, bus.address.substr (std::string ("unix:path=").size()), std::chrono::milliseconds (0))
    {
        environment.set ("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket.string());
    }

    testsupport::TemporaryFolder folder;
    const std::filesystem::path socket = folder.path() / "slow-bus";
    helper::testing::SlowServerProxy delayLine;
    testsupport::EnvironmentGuard environment;
};

size_t entriesIn (const char* folder)
{
    std::error_code error;
    const std::filesystem::directory_iterator entries (folder, error);
    return error ? 0 : static_cast<size_t> (std::distance (begin (entries), end (entries)));
}

} // namespace

TEST (MprisPlayers, NowPlayingReadsThePlayer)
{
    MprisWorld world;
    ASSERT_TRUE (world.bus.isRunning());
    testsupport::TemporaryFolder art;
    const auto cover = art.path() / "cover.jpg";
    std::ofstream (cover, std::ios::binary).write ("\xFF\xD8\xFF\xE0", 4);
    auto state = spotifyState();
    state.artUrl = "file://" + cover.string();
    ScriptedMprisPlayer player (world.bus.address, "spotify", state);
    ASSERT_TRUE (player.isOnBus());

    const auto before = juce::Time::currentTimeMillis() / 1000.0;
    const auto info = world.nowPlaying();
    EXPECT_EQ (info.appUserModelId, "Spotify.exe");
    EXPECT_EQ (info.sourceAppId, "com.spotify.client");
    EXPECT_EQ (info.title, "Song");
    EXPECT_EQ (info.artist, "Artist A, Artist B");
    EXPECT_EQ (info.album, "Album");
    EXPECT_DOUBLE_EQ (info.elapsedSeconds, 30.5);
    EXPECT_DOUBLE_EQ (info.durationSeconds, 241.0);
    EXPECT_TRUE (info.isPlaying);
    EXPECT_TRUE (info.valid);
    EXPECT_NEAR (info.infoTimestampEpoch, before, 5.0);
    EXPECT_EQ (info.artworkDataUrl, "data:image/jpeg;base64,/9j/4A==");
    EXPECT_EQ (player.readsOf ("Metadata"), 1); // one snapshot, one read

    player.update ([] (auto& s) { s.status = "Paused"; s.artUrl = "https://example.invalid/cover.jpg"; });
    const auto paused = world.nowPlaying();
    EXPECT_FALSE (paused.isPlaying);
    EXPECT_EQ (paused.artworkDataUrl, "");
}

TEST (MprisPlayers, TransportAndSeeksReachThePlayer)
{
    MprisWorld world;
    ScriptedMprisPlayer player (world.bus.address, "spotify", spotifyState());
    ASSERT_TRUE (player.isOnBus());

    world.players.pauseExternalPlayback();
    ASSERT_TRUE (player.waitForCalls (1));
    world.players.playExternalPlayback();
    ASSERT_TRUE (player.waitForCalls (2));
    world.players.nextExternalTrack();
    ASSERT_TRUE (player.waitForCalls (3));
    world.players.previousExternalTrack();
    ASSERT_TRUE (player.waitForCalls (4));
    EXPECT_TRUE (world.players.seekExternalPlayback (30.0));
    ASSERT_TRUE (player.waitForCalls (5));
    world.players.seekWindowsReferenceTrack (12.5, "com.spotify.client", "Song|Artist A, Artist B", true);
    ASSERT_TRUE (player.waitForCalls (7));
    EXPECT_EQ (player.calls(), (std::vector<std::string> { "Pause", "Play", "Next", "Previous", "SetPosition /org/duoflect/track/1 30000000",
                                                           "SetPosition /org/duoflect/track/1 12500000", "Play" }));
}

TEST (MprisPlayers, ACapabilityThePlayerLacksIsARefusal)
{
    MprisWorld world;
    auto state = spotifyState();
    state.canGoNext = false;
    state.canSeek = false;
    ScriptedMprisPlayer player (world.bus.address, "spotify", state);
    world.players.nextExternalTrack();
    world.players.seekWindowsReferenceTrack (12.5, "com.spotify.client", "Song|Artist A, Artist B", true);
    ASSERT_TRUE (world.waitForIdleCommands());
    world.players.previousExternalTrack();
    ASSERT_TRUE (player.waitForCalls (1));
    EXPECT_EQ (player.calls(), std::vector<std::string> { "Previous" });
}

TEST (MprisPlayers, RevealRaisesThePlayer)
{
    MprisWorld world;
    ScriptedMprisPlayer player (world.bus.address, "spotify", spotifyState());
    std::promise<bool> answer;
    world.players.revealNowPlayingApp ([&] (bool raised) { answer.set_value (raised); });
    EXPECT_TRUE (answer.get_future().get());
    EXPECT_EQ (player.calls(), std::vector<std::string> { "Raise" });
}

TEST (MprisPlayers, APlayerThatNeverAnswersRunsIntoTheTimeLimitAndFreesTheSlot)
{
    MprisWorld world;
    ScriptedMprisPlayer player (world.bus.address, "spotify", spotifyState());
    player.hang();
    const auto start = std::chrono::steady_clock::now();
    const auto info = world.nowPlaying();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE (info.valid);
    EXPECT_GE (waited, std::chrono::milliseconds (platform::MprisBus::callTimeoutMs));
    for (int i = 0; i < 200 && world.players.context()->mediaQueryInFlight.load() != 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_EQ (world.players.context()->mediaQueryInFlight.load(), 0);
    player.release();
    EXPECT_TRUE (world.nowPlaying().valid);
}

TEST (MprisPlayers, TheFirstPlayingPlayerIsCurrent)
{
    MprisWorld world;
    auto paused = spotifyState();
    paused.desktopEntry = "vlc";
    paused.title = "Other";
    paused.status = "Paused";
    ScriptedMprisPlayer vlc (world.bus.address, "vlc", paused);
    ScriptedMprisPlayer spotify (world.bus.address, "spotify", spotifyState());
    const auto info = world.nowPlaying();
    EXPECT_EQ (info.title, "Song");
    EXPECT_EQ (info.appUserModelId, "Spotify.exe");

    spotify.update ([] (auto& s) { s.status = "Paused"; });
    const auto sessions = world.linuxPlatform->mediaSessions().allSessions();
    ASSERT_FALSE (sessions.failed());
    ASSERT_EQ (sessions.value.size(), 2u);
    const auto first = sessions.value.front()->sourceAppUserModelId().value;
    // None plays: the first in the bus's order, for a look that has no earlier one.
    auto freshLook = platform::makeLinuxPlatform();
    const auto current = freshLook->mediaSessions().currentSession();
    ASSERT_FALSE (current.failed());
    ASSERT_NE (current.value, nullptr);
    EXPECT_EQ (current.value->sourceAppUserModelId().value, first);
}

// The current player's first look is read in one go; what is read again
// within the same task comes from the player as it is then.
TEST (MprisPlayers, TheCurrentPlayerIsReadAfreshAfterItsFirstLook)
{
    MprisWorld world;
    ScriptedMprisPlayer player (world.bus.address, "spotify", spotifyState());
    ASSERT_TRUE (player.isOnBus());
    const auto current = world.linuxPlatform->mediaSessions().currentSession();
    ASSERT_FALSE (current.failed());
    ASSERT_NE (current.value, nullptr);
    auto& session = *current.value;
    constexpr int64_t ticksPerSecond = 10'000'000;
    EXPECT_EQ (session.timeline().value.positionTicks, 305 * ticksPerSecond / 10);
    EXPECT_EQ (session.playbackInfo().value.status, platform::MediaPlaybackStatus::playing);
    EXPECT_EQ (session.sourceAppUserModelId().value, "Spotify.exe");

    player.update ([] (auto& s) { s.positionUs = 12'000'000; s.status = "Paused"; s.canSeek = false; s.desktopEntry = "firefox"; });
    EXPECT_EQ (session.timeline().value.positionTicks, 12 * ticksPerSecond);
    const auto later = session.playbackInfo().value;
    EXPECT_EQ (later.status, platform::MediaPlaybackStatus::paused);
    EXPECT_FALSE (later.positionEnabled);
    EXPECT_EQ (session.sourceAppUserModelId().value, "firefox.exe");
}

// Two players: pausing the current one (as switching to A does) leaves it
// current while the other plays on; a player that starts playing takes over.
TEST (MprisPlayers, PausingTheCurrentPlayerKeepsItCurrentWhileAnotherPlaysOn)
{
    MprisWorld world;
    auto other = spotifyState();
    other.desktopEntry = "vlc";
    other.title = "Other";
    ScriptedMprisPlayer vlc (world.bus.address, "vlc", other);
    auto paused = spotifyState();
    paused.status = "Paused";
    ScriptedMprisPlayer spotify (world.bus.address, "spotify", paused);
    ASSERT_TRUE (testsupport::eventually ([&] { return world.nowPlaying().title == "Other"; }));

    spotify.update ([] (auto& s) { s.status = "Playing"; });
    EXPECT_EQ (world.nowPlaying().appUserModelId, "Spotify.exe");

    spotify.update ([] (auto& s) { s.status = "Paused"; });
    for (int look = 0; look < 3; ++look)
    {
        const auto info = world.nowPlaying();
        EXPECT_EQ (info.appUserModelId, "Spotify.exe") << look;
        EXPECT_FALSE (info.isPlaying) << look;
    }

    vlc.update ([] (auto& s) { s.status = "Paused"; });
    EXPECT_EQ (world.nowPlaying().appUserModelId, "Spotify.exe");
    vlc.update ([] (auto& s) { s.status = "Playing"; });
    EXPECT_EQ (world.nowPlaying().title, "Other");
}

TEST (MprisPlayers, APlayerThatLeftTheBusIsGone)
{
    MprisWorld world;
    ScriptedMprisPlayer player (world.bus.address, "spotify", spotifyState());
    ASSERT_TRUE (player.isOnBus());
    // On a loaded machine the first query may run out of time before the
    // player answers: what counts is that it is seen, then gone.
    ASSERT_TRUE (testsupport::eventually ([&] { return world.nowPlaying().valid; }));
    player.leave();
    EXPECT_TRUE (testsupport::eventually ([&] { return ! world.nowPlaying().valid; }));
}

TEST (MprisPlayers, ArtworkIsOnlyASmallPictureFile)
{
    MprisWorld world;
    testsupport::TemporaryFolder files;
    const auto& folder = files.path();
    const std::string onePixelPng = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
    gsize pngSize = 0;
    guchar* png = g_base64_decode (onePixelPng.c_str(), &pngSize);
    std::ofstream (folder / "cover.png", std::ios::binary).write (reinterpret_cast<const char*> (png), static_cast<std::streamsize> (pngSize));
    g_free (png);
    std::ofstream (folder / "secret.txt") << "TOKEN=very private\n";
    std::filesystem::create_symlink (folder / "secret.txt", folder / "cover.jpg");
    ASSERT_EQ (::mkfifo ((folder / "pipe.jpg").c_str(), 0600), 0);
    std::ofstream (folder / "sparse.jpg").write ("\xFF\xD8\xFF\xE0", 4);
    std::filesystem::resize_file (folder / "sparse.jpg", 1ull << 40);

    const struct
    {
        std::string url;
        std::string dataUrl;
    } cases[] {
        { "file://" + (folder / "cover.png").string(), "data:image/jpeg;base64," + onePixelPng },
        { "file://" + (folder / "pipe.jpg").string(), "" },
        { "file:///dev/zero", "" },
        { "file://" + (folder / "sparse.jpg").string(), "" },
        { "file://" + (folder / "cover.jpg").string(), "" },
        { "file:///proc/self/environ", "" },
        { "file://" + (folder / "missing.jpg").string(), "" },
    };
    ScriptedMprisPlayer player (world.bus.address, "spotify", spotifyState());
    ASSERT_TRUE (player.isOnBus());
    for (const auto& c : cases)
    {
        player.update ([&] (auto& s) { s.artUrl = c.url; });
        const auto info = world.nowPlaying (true, queryLimit);
        EXPECT_TRUE (info.valid) << c.url;
        EXPECT_EQ (info.artworkDataUrl.toStdString(), c.dataUrl) << c.url;
    }
}

TEST (MprisPlayers, TextsFromAPlayerAreCapped)
{
    MprisWorld world;
    auto state = spotifyState();
    std::string title = "a";
    for (size_t i = 0; i < 1u << 20; ++i)
        title += "\xC3\xA9"; // 2 MiB of two-byte characters, cut falls inside one
    state.title = title;
    state.artists.assign (100, std::string (3000, 'x'));
    ScriptedMprisPlayer player (world.bus.address, "spotify", state);
    ASSERT_TRUE (player.isOnBus());

    // Two megabytes through the bus can outlast one query's deadline on a
    // loaded machine: what counts is what an answer holds.
    NowPlayingInfo info;
    ASSERT_TRUE (testsupport::eventually ([&] { return (info = world.nowPlaying (false)).valid; }, std::chrono::seconds (30)));
    EXPECT_EQ (info.title.toStdString(), title.substr (0, 1023));
    const auto artists = juce::StringArray::fromTokens (info.artist, ",", "");
    EXPECT_EQ (artists.size(), static_cast<int> (platform::MprisSession::mostArtists));
    for (const auto& artist : artists)
        EXPECT_EQ (artist.trim().length(), static_cast<int> (platform::MprisSession::longestText));
}

TEST (MprisPlayers, HundredsOfHungPlayersCostOneDeadline)
{
    MprisWorld world;
    std::vector<std::unique_ptr<ScriptedMprisPlayer>> hung;
    for (int i = 0; i < 100; ++i)
    {
        hung.push_back (std::make_unique<ScriptedMprisPlayer> (world.bus.address, "hung" + std::to_string (i), spotifyState()));
        ASSERT_TRUE (hung.back()->isOnBus());
    }
    // The connection and GLib's own threads are made; a hundred answers can
    // outlast one query's deadline on a loaded machine.
    ASSERT_TRUE (testsupport::eventually ([&] { return world.nowPlaying().valid; }));
    for (auto& player : hung)
        player->hang();
    const auto threads = entriesIn ("/proc/self/task");
    const auto descriptors = entriesIn ("/proc/self/fd");

    EXPECT_FALSE (world.nowPlaying (true, queryLimit).valid);
    EXPECT_TRUE (testsupport::eventually ([&] { return world.players.context()->mediaQueryInFlight.load() == 0; }));
    EXPECT_TRUE (testsupport::eventually ([&] { return entriesIn ("/proc/self/task") <= threads && entriesIn ("/proc/self/fd") <= descriptors; }))
        << entriesIn ("/proc/self/task") << " threads, " << entriesIn ("/proc/self/fd") << " descriptors";
}

TEST (MprisPlayers, NoBusMeansNothingPlays)
{
    testsupport::EnvironmentGuard environment;
    environment.set ("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/duoflect-bus");
    auto linuxPlatform = platform::makeLinuxPlatform();
    const auto sessions = linuxPlatform->mediaSessions().allSessions();
    EXPECT_TRUE (sessions.failed());
    std::shared_ptr<platform::Platform> shared (std::move (linuxPlatform));
    ExternalPlayers players (shared);
    std::promise<NowPlayingInfo> answer;
    players.fetchNowPlayingInfo ([&] (NowPlayingInfo info) { answer.set_value (info); }, true);
    EXPECT_FALSE (answer.get_future().get().valid);
}

TEST (MprisPlayers, TheHostCommandPrintsWhatThePlugInSees)
{
    PrivateSessionBus bus;
    ScriptedMprisPlayer player (bus.address, "spotify", spotifyState());
    // A fresh process connects within its one query's deadline, which a
    // loaded machine can use up: what counts is what a query that came back
    // prints.
    juce::String printed;
    uint32_t exitCode = 1;
    ASSERT_TRUE (testsupport::eventually (
        [&]
        {
            juce::ChildProcess host;
            if (! host.start (juce::StringArray { testsupport::builtPath ("DUOFLECT_HOST"), "now-playing" }))
                return false;
            printed = host.readAllProcessOutput();
            exitCode = host.getExitCode();
            return ! printed.contains ("nothing is playing");
        },
        std::chrono::seconds (60)));
    EXPECT_EQ (exitCode, 0u) << printed;
    EXPECT_TRUE (printed.contains ("title:    Song")) << printed;
    EXPECT_TRUE (printed.contains ("artist:   Artist A, Artist B")) << printed;
    EXPECT_TRUE (printed.contains ("position: 0:30.500 of 4:01.000")) << printed;
    EXPECT_TRUE (printed.contains ("playing:  yes")) << printed;
}

TEST (MprisPlayers, ThePlayingPlayerIsFoundBesideHungOnes)
{
    for (const int hungCount : { 3, 100 })
    {
        SCOPED_TRACE (std::to_string (hungCount) + " hung players");
        MprisWorld world;
        const HungBesideOnePlaying players (world.bus.address, hungCount);
        ASSERT_NE (players.playing, nullptr);

        // The first polls wait for the hung players' call limit side by side;
        // once they have missed twice they are set aside.
        for (int poll = 1; poll <= 3; ++poll)
        {
            const auto start = Clock::now();
            const auto info = world.nowPlaying (true, queryLimit);
            std::cout << hungCount << " hung players, poll " << poll << ": answered in " << millisecondsSince (start) << " ms" << std::endl;
            EXPECT_TRUE (info.valid) << "poll " << poll;
            EXPECT_EQ (info.title, "Song") << "poll " << poll;
            EXPECT_TRUE (info.isPlaying) << "poll " << poll;
        }
    }
}

// A silent round counts as a miss only when the listing left it a whole
// call's limit, and a player missed twice stays set aside for a pause from its
// second miss. The test counts on three polls: two misses, then one within the
// pause. It vouches for that from when each poll began and each status read
// reached the player; a run on a bus too slow for it to vouch for is run again.
TEST (MprisPlayers, APlayerThatStaysSilentIsSetAsideAndUsedAgainOnceItAnswers)
{
    constexpr auto listingLeavesAWholeCall = std::chrono::milliseconds (platform::BusDeadline::taskLimitMs - platform::MprisBus::callTimeoutMs);
    constexpr auto callLimit = std::chrono::milliseconds (platform::MprisBus::callTimeoutMs);
    constexpr int attempts = 5;
    for (int attempt = 1; attempt <= attempts; ++attempt)
    {
        SCOPED_TRACE ("attempt " + std::to_string (attempt));
        MprisWorld world;
        ScriptedMprisPlayer player (world.bus.address, "spotify", spotifyState());
        ASSERT_TRUE (player.isOnBus());
        player.hang();
        std::vector<Clock::time_point> polls;
        for (int poll = 1; poll <= 3; ++poll)
        {
            polls.push_back (Clock::now());
            EXPECT_FALSE (world.nowPlaying (true, queryLimit).valid) << "poll " << poll;
        }

        // Once its queue has been answered, it shows what it was asked: by the
        // first two polls only.
        player.release();
        platform::MprisBus probe;
        probe.call (platform::BusDeadline(), "org.mpris.MediaPlayer2.spotify", "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2", "Raise",
                    nullptr, nullptr);
        ASSERT_TRUE (player.waitForCalls (1));

        // A read that reached the player late in the first two polls may have
        // come after the listing left less than a call's limit; one that
        // reached it late in the third may have been asked after the pause.
        const auto pauseEndsAfter = polls[1] + callLimit + platform::SilentPlayers::firstPause;
        bool vouched = true;
        for (const auto at : player.readsArrivedAt ("PlaybackStatus"))
        {
            const auto poll = at < polls[1] ? 0 : at < polls[2] ? 1 : 2;
            if ((poll < 2 && at - polls[poll] >= listingLeavesAWholeCall) || (poll == 2 && at >= pauseEndsAfter))
                vouched = false;
        }
        if (! vouched && attempt < attempts)
        {
            std::cout << "attempt " << attempt << ": the bus was too slow to vouch for its polls" << std::endl;
            continue;
        }
        ASSERT_TRUE (vouched) << "the bus was too slow to vouch for the polls in " << attempts << " attempts";
        EXPECT_EQ (player.readsOf ("PlaybackStatus"), 2);
        EXPECT_TRUE (testsupport::eventually ([&] { return world.nowPlaying (true, queryLimit).valid; }));
        return;
    }
}

// On a busy machine the bus itself answers late: a listing that leaves the
// status round less than a call's limit does not count a player that answers
// within that limit as silent, however often it happens.
TEST (MprisPlayers, APlayerIsNotSetAsideForAnswersASlowBusLeftNoTimeFor)
{
    PrivateSessionBus bus;
    ScriptedMprisPlayer player (bus.address, "spotify", spotifyState());
    ASSERT_TRUE (player.isOnBus());
    SlowBusInFront slowBus (bus);
    auto linuxPlatform = platform::makeLinuxPlatform();
    auto& sessions = linuxPlatform->mediaSessions();
    ASSERT_TRUE (testsupport::eventually ([&] { return ! sessions.allSessions().failed(); }));
    const auto readsBefore = player.readsOf ("PlaybackStatus");

    // Every answer now comes within a call's limit, but later than what the
    // listing leaves the status round.
    constexpr auto slowAnswer = std::chrono::milliseconds (1600);
    static_assert (slowAnswer.count() < platform::MprisBus::callTimeoutMs && 2 * slowAnswer.count() > platform::BusDeadline::taskLimitMs);
    slowBus.delayLine.setDelay (slowAnswer);
    // A listing that a loaded machine delays past its own limit asks no one.
    constexpr int polls = 3;
    int listed = 0;
    for (int poll = 1; poll <= 2 * polls && listed < polls; ++poll)
        listed += sessions.allSessions().failed() ? 0 : 1;
    ASSERT_EQ (listed, polls);
    EXPECT_TRUE (testsupport::eventually ([&] { return player.readsOf ("PlaybackStatus") == readsBefore + polls; }))
        << player.readsOf ("PlaybackStatus") - readsBefore << " of " << polls << " polls asked the player";
}

// While hung players hold a status round for a whole call limit, what is
// left of the query's deadline is enough to read the playing player on a bus
// that answers each call a quarter of that late.
TEST (MprisPlayers, ThePlayingPlayerIsReadInTimeBesideHungOnesOnASlowBus)
{
    MprisWorld world;
    SlowBusInFront slowBus (world.bus);
    auto& sessions = world.linuxPlatform->mediaSessions();
    ASSERT_TRUE (testsupport::eventually ([&] { return ! sessions.allSessions().failed(); })); // connected
    const HungBesideOnePlaying players (world.bus.address, 3);
    ASSERT_NE (players.playing, nullptr);

    constexpr int leftAfterTheRound = platform::BusDeadline::taskLimitMs - platform::MprisBus::callTimeoutMs;
    constexpr auto slowAnswer = std::chrono::milliseconds (leftAfterTheRound / 4);
    slowBus.delayLine.setDelay (slowAnswer);
    // Until they have missed twice, every poll asks the hung players too.
    for (int poll = 1; poll <= 2; ++poll)
    {
        const auto start = Clock::now();
        const auto info = world.nowPlaying (true, queryLimit);
        std::cout << "slow bus, poll " << poll << ": answered in " << millisecondsSince (start) << " ms" << std::endl;
        EXPECT_EQ (info.title, "Song") << "poll " << poll;
        EXPECT_TRUE (info.isPlaying) << "poll " << poll;
    }
}
