// The now-playing, transport and seek natives over the real Linux music-app
// control, against a scripted MPRIS player on a private session bus.
#include "plugin/editor/NowPlayingNatives.h"

#include "plugin/players/ExternalPlayers.h"
#include "plugin/players/PlayersContext.h"
#include "tests/plugin/editor/NativesWorld.h"
#include "tests/plugin/editor/PageCalls.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/ScriptedMprisPlayer.h"

#include <gtest/gtest.h>

namespace
{
class PlayerNativesMprisTest : public NativesWorld
{
public:
    // Waits up to 2000 × 5 ms, ten seconds, for queries and commands still in flight, then
    // delivers their posted answers while the page these replies point at still exists.
    ~PlayerNativesMprisTest() override
    {
        for (int i = 0; i < 2000 && busy(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        deliverPostedMessages();
    }

    static ScriptedMprisPlayer::State spotifyState()
    {
        ScriptedMprisPlayer::State state;
        // The player names this desktop entry; the tests expect it reported as the source app
        // com.spotify.client.
        state.desktopEntry = "spotify";
        return state;
    }

    bool busy()
    {
        const auto& context = *players.context();
        return context.mediaQueryInFlight.load() != 0 || context.mediaCommandInFlight.load() != 0;
    }

    // Declared first, the bus is built before the platform and players and torn down after them.
    PrivateSessionBus bus;
    std::shared_ptr<platform::Platform> linuxPlatform = platform::makeLinuxPlatform();
    ExternalPlayers players { linuxPlatform };
    PageCalls page;
};

TEST_F (PlayerNativesMprisTest, NowPlayingIsAnsweredLaterWithWhatThePlayerShows)
{
    ASSERT_TRUE (bus.isRunning());
    ScriptedMprisPlayer player (bus.address, "spotify", spotifyState());
    ASSERT_TRUE (player.isOnBus());

    natives::getNowPlayingInfo (players, page.reply());
    // getNowPlayingInfo answers through the reply later, so nothing has arrived when it returns.
    EXPECT_TRUE (page.answers.empty());
    ASSERT_TRUE (page.waitForAnswers (1));
    const auto& answer = page.answers[0];
    EXPECT_TRUE ((bool) answer["valid"]);
    EXPECT_EQ (answer["sourceAppId"].toString(), "com.spotify.client");
    EXPECT_EQ (answer["title"].toString(), "Song");
    EXPECT_EQ (answer["artist"].toString(), "Artist A, Artist B");
    EXPECT_EQ (answer["album"].toString(), "Album");
    EXPECT_DOUBLE_EQ ((double) answer["elapsedSeconds"], 30.5);
    EXPECT_DOUBLE_EQ ((double) answer["durationSeconds"], 241.0);
    EXPECT_TRUE ((bool) answer["isPlaying"]);

    // After the player reports Paused, a fresh query gives isPlaying false.
    player.update ([] (auto& s) { s.status = "Paused"; });
    natives::getNowPlayingInfo (players, page.reply());
    ASSERT_TRUE (page.waitForAnswers (2));
    EXPECT_FALSE ((bool) page.answers[1]["isPlaying"]);
}

TEST_F (PlayerNativesMprisTest, PlayPauseAndSeeksReachThePlayer)
{
    ScriptedMprisPlayer player (bus.address, "spotify", spotifyState());
    ASSERT_TRUE (player.isOnBus());

    // The transport natives answer void at once; waitForCalls confirms each command reached the
    // player.
    EXPECT_TRUE (natives::pauseExternalPlayback (players).isVoid());
    ASSERT_TRUE (player.waitForCalls (1));
    EXPECT_TRUE (natives::playExternalPlayback (players).isVoid());
    ASSERT_TRUE (player.waitForCalls (2));
    EXPECT_TRUE (natives::seekExternalPlayback (*processor, players, args ({ 45 })).isVoid());
    ASSERT_TRUE (player.waitForCalls (3));
    // The key is the title and artists of the track the player shows, joined by "|", so this seek
    // is accepted.
    natives::seekExternalPlayback (*processor, players, args ({ 12.5, "com.spotify.client", "Song|Artist A, Artist B" }));
    ASSERT_TRUE (player.waitForCalls (4));
    // Another track's key, or a position that is not one, never reaches it.
    natives::seekExternalPlayback (*processor, players, args ({ 20, "com.spotify.client", "Other|Artist A, Artist B" }));
    natives::seekExternalPlayback (*processor, players, args ({ "nan" }));
    // Waiting until nothing is in flight gives the two refused seeks time to appear in the calls
    // if they had been sent.
    for (int i = 0; i < 2000 && busy(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    // Positions reach SetPosition in microseconds: 45 s becomes 45000000 and 12.5 s becomes
    // 12500000.
    EXPECT_EQ (player.calls(), (std::vector<std::string> { "Pause", "Play", "SetPosition /org/duoflect/track/1 45000000",
                                                           "SetPosition /org/duoflect/track/1 12500000" }));
}

TEST_F (PlayerNativesMprisTest, AnAnswerForAPageRebuiltMeanwhileIsDropped)
{
    ScriptedMprisPlayer player (bus.address, "spotify", spotifyState());
    ASSERT_TRUE (player.isOnBus());
    // The hung player keeps the query in flight while the page is rebuilt.
    player.hang();
    natives::getNowPlayingInfo (players, page.reply());
    page.rebuild();
    player.release();
    for (int i = 0; i < 2000 && busy(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    // Delivering what was posted lets the dropped answer be attempted before checking that none
    // arrived.
    deliverPostedMessages();
    EXPECT_TRUE (page.answers.empty());

    // A reply made after the rebuild carries the new flag and is answered.
    natives::getNowPlayingInfo (players, page.reply());
    ASSERT_TRUE (page.waitForAnswers (1));
    EXPECT_EQ (page.answers[0]["title"].toString(), "Song");
}
} // namespace
