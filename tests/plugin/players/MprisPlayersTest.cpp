#include "tests/support/PrivateSessionBus.h"
#include "tests/support/ScriptedMprisPlayer.h"

#include "plugin/players/ExternalPlayers.h"
#include "plugin/players/PlayersContext.h"

#include "platform/linux/MprisBus.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

namespace
{
// The music-app control over the real Linux platform, on a private bus.
struct MprisWorld
{
    PrivateSessionBus bus;
    std::shared_ptr<platform::Platform> linuxPlatform = platform::makeLinuxPlatform();
    ExternalPlayers players { linuxPlatform };

    NowPlayingInfo nowPlaying (bool withArtwork = true)
    {
        std::promise<NowPlayingInfo> answer;
        auto future = answer.get_future();
        players.fetchNowPlayingInfo ([&answer] (NowPlayingInfo info) { answer.set_value (std::move (info)); }, withArtwork);
        EXPECT_EQ (future.wait_for (std::chrono::seconds (30)), std::future_status::ready);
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
    EXPECT_EQ (world.nowPlaying().appUserModelId.toStdString(), first); // none plays: the first in the bus's order
}

TEST (MprisPlayers, APlayerThatLeftTheBusIsGone)
{
    MprisWorld world;
    ScriptedMprisPlayer player (world.bus.address, "spotify", spotifyState());
    ASSERT_TRUE (world.nowPlaying().valid);
    player.leave();
    for (int i = 0; i < 100 && world.nowPlaying().valid; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_FALSE (world.nowPlaying().valid);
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
    juce::ChildProcess host;
    ASSERT_TRUE (host.start (juce::StringArray { DUOFLECT_HOST, "now-playing" }));
    const auto printed = host.readAllProcessOutput();
    EXPECT_EQ (host.getExitCode(), 0u) << printed;
    EXPECT_TRUE (printed.contains ("title:    Song")) << printed;
    EXPECT_TRUE (printed.contains ("artist:   Artist A, Artist B")) << printed;
    EXPECT_TRUE (printed.contains ("position: 0:30.500 of 4:01.000")) << printed;
    EXPECT_TRUE (printed.contains ("playing:  yes")) << printed;
}
