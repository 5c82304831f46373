#include "tests/host/PluginBundleFixture.h"

#include "host/PreviewState.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/ScriptedMprisPlayer.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
const std::string trackKey = "Song|Artist A, Artist B";
const std::string setPositionPrefix = "SetPosition /org/duoflect/track/1 ";

// The built bundle with a music app on a private session bus: the bundle
// finds the bus through DBUS_SESSION_BUS_ADDRESS, as it would the user's.
class ReferencePlayerBundleTest : public PluginBundleTest
{
protected:
    static ScriptedMprisPlayer::State spotify (const std::string& status, gint64 positionUs)
    {
        ScriptedMprisPlayer::State state;
        state.desktopEntry = "spotify";
        state.status = status;
        state.positionUs = positionUs;
        return state;
    }

    using Properties = std::vector<std::pair<std::string, std::string>>;

    // The plug-in, with these root properties in its restored state.
    std::unique_ptr<juce::AudioPluginInstance> loadWithState (const Properties& properties)
    {
        auto plugin = load (48000.0, 512);
        if (plugin == nullptr)
            return nullptr;
        const auto edited = pluginhost::editSavedState (*plugin,
                                                        [&] (juce::XmlElement& state)
                                                        {
                                                            for (const auto& [key, value] : properties)
                                                                state.setAttribute (juce::Identifier (key), juce::String (value));
                                                        });
        EXPECT_TRUE (edited);
        return plugin;
    }

    // Runs the message loop until the player has had a call that `wanted`
    // accepts, or the time is up.
    static bool pumpUntilCall (ScriptedMprisPlayer& player, const std::function<bool (const std::string&)>& wanted,
                               int timeoutMs = 15000)
    {
        for (int waited = 0; waited < timeoutMs; waited += 20)
        {
            const auto calls = player.calls();
            if (std::any_of (calls.begin(), calls.end(), wanted))
                return true;
            pluginhost::pumpMessages (20);
        }
        return false;
    }

    static std::function<bool (const std::string&)> is (const std::string& call)
    {
        return [call] (const std::string& received) { return received == call; };
    }

    static bool isSeek (const std::string& call) { return call.rfind (setPositionPrefix, 0) == 0; }

    static std::vector<std::string> seeksOf (ScriptedMprisPlayer& player)
    {
        std::vector<std::string> seeks;
        for (const auto& call : player.calls())
            if (isSeek (call))
                seeks.push_back (call);
        return seeks;
    }

    static void select (juce::AudioPluginInstance& plugin, bool b)
    {
        parameterNamed (plugin, "A/B")->setValueNotifyingHost (b ? 1.0f : 0.0f);
    }

    PrivateSessionBus bus;
};

TEST_F (ReferencePlayerBundleTest, BPlaysTheReferenceAfterTheSyncSeekAndAPausesIt)
{
    ASSERT_TRUE (bus.isRunning());
    ScriptedMprisPlayer player (bus.address, "spotify", spotify ("Paused", 5'000'000));
    ASSERT_TRUE (player.isOnBus());
    auto plugin = loadWithState ({ { "syncEnabled", "1" },
                                   { "syncSeconds", "42.5" },
                                   { "syncDuration", "241" },
                                   { "syncSource", "Spotify.exe" },
                                   { "syncTrackKey", trackKey } });
    ASSERT_NE (plugin, nullptr);

    select (*plugin, true);
    ASSERT_TRUE (pumpUntilCall (player, is ("Play"))) << ::testing::PrintToString (player.calls());
    ASSERT_TRUE (pumpUntilCall (player, isSeek, 3000)) << ::testing::PrintToString (player.calls());
    // Both leave the plug-in in this order; the music-app control runs each
    // command on a worker of its own, so the player may get them either way.
    EXPECT_EQ (seeksOf (player), std::vector<std::string> { setPositionPrefix + "42500000" });

    select (*plugin, false);
    ASSERT_TRUE (pumpUntilCall (player, is ("Pause"))) << ::testing::PrintToString (player.calls());
    EXPECT_EQ (player.calls().back(), "Pause");
    EXPECT_EQ (player.current().status, "Paused");
}

TEST_F (ReferencePlayerBundleTest, WithoutSyncBOnlyPlays)
{
    ScriptedMprisPlayer player (bus.address, "spotify", spotify ("Paused", 5'000'000));
    ASSERT_TRUE (player.isOnBus());
    auto plugin = load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    select (*plugin, true);
    ASSERT_TRUE (pumpUntilCall (player, is ("Play"))) << ::testing::PrintToString (player.calls());
    pluginhost::pumpMessages (500);
    EXPECT_EQ (player.calls(), std::vector<std::string> { "Play" });
}

// The loop wraps 2 s before the end for this app; the player reports 236 s of
// 241, so the wrap comes about 3 s in.
TEST_F (ReferencePlayerBundleTest, AWholeTrackLoopWrapsThePlayerNearTheEnd)
{
    ScriptedMprisPlayer player (bus.address, "spotify", spotify ("Playing", 236'000'000));
    ASSERT_TRUE (player.isOnBus());
    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto plugin = loadWithState ({ { "loopEnabled", "1" },
                                   { "loopWholeTrack", "1" },
                                   { "loopIn", "0" },
                                   { "loopOut", "241" },
                                   { "loopTrackKey", trackKey } });
    ASSERT_NE (plugin, nullptr);

    ASSERT_TRUE (pumpUntilCall (player, isSeek)) << ::testing::PrintToString (player.calls());
    // Not before the estimate could have reached 239 s.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, 2500.0);
    // A zero seek would not stick in this app, so the loop goes to 10 ms.
    EXPECT_EQ (seeksOf (player).front(), setPositionPrefix + "10000");
    EXPECT_EQ (player.current().positionUs, 10'000);
    // From the start of the track there is nothing more to wrap.
    pluginhost::pumpMessages (2500);
    EXPECT_EQ (seeksOf (player).size(), 1u) << ::testing::PrintToString (player.calls());
}

// A saved state is outside input: unusable points are no points, and B still
// plays. A track length of 0 (unknown) would let any sync point through.
TEST_F (ReferencePlayerBundleTest, UnusableSyncAndLoopPointsInASavedStateSeekNowhere)
{
    struct Case
    {
        const char* point;
        const char* duration;
    };
    for (const auto& [point, duration] : { Case { "nan", "241" }, Case { "inf", "0" }, Case { "-inf", "0" },
                                           Case { "1e300", "0" }, Case { "-4", "0" } })
    {
        SCOPED_TRACE (std::string (point) + " of " + duration);
        // Less than a second before a whole-track wrap would be due.
        ScriptedMprisPlayer player (bus.address, "spotify", spotify ("Paused", 238'800'000));
        ASSERT_TRUE (player.isOnBus());
        auto plugin = loadWithState ({ { "syncEnabled", "1" },
                                       { "syncSeconds", point },
                                       { "syncDuration", duration },
                                       { "syncSource", "com.spotify.client" },
                                       { "syncTrackKey", trackKey },
                                       { "loopEnabled", "1" },
                                       { "loopWholeTrack", "1" },
                                       { "loopIn", point },
                                       { "loopOut", point },
                                       { "loopTrackKey", trackKey } });
        ASSERT_NE (plugin, nullptr);

        select (*plugin, true);
        ASSERT_TRUE (pumpUntilCall (player, is ("Play"))) << ::testing::PrintToString (player.calls());
        pluginhost::pumpMessages (3000);
        EXPECT_EQ (seeksOf (player), std::vector<std::string>()) << ::testing::PrintToString (player.calls());
        EXPECT_EQ (player.current().positionUs, 238'800'000);
    }
}
} // namespace
