/*
 * Test fixture over the simulated world for the natives that drive external music players. Its
 * helpers add a playing media session and run a seek, and each waits on the simulated worker
 * runtime so that work handed off by the natives has finished before a test checks the results.
 */
#pragma once

#include "plugin/editor/NowPlayingNatives.h"
#include "tests/plugin/editor/NativesWorld.h"
#include "tests/plugin/editor/PageCalls.h"

// The natives over the processor's music-app control in the simulated world.
class PlayerNativesWorld : public NativesWorld
{
public:
    // Waits for the worker before delivering posted messages, so that messages posted by finished
    // worker work are handled before the fixture goes; a worker that never idles fails the test.
    ~PlayerNativesWorld() override
    {
        EXPECT_TRUE (world.sim->workerRuntime().waitUntilIdle());
        deliverPostedMessages();
    }

    ExternalPlayers& players() { return world.environment->players(); }
    platform::sim::SimMediaSessions& sessions() { return world.sim->mediaSessions(); }

    std::shared_ptr<platform::sim::SimMediaSession> spotifyPlaying()
    {
        auto session = sessions().add ("Spotify.exe");
        session->setTrack ("Song", "Artist", "Album");
        session->setTimeline ({ 1234567890, 2410000000, 133000000000000000 });
        session->setStatus (platform::MediaPlaybackStatus::playing);
        session->setThumbnail ({ 0xFF, 0xD8, 0xFF });
        return session;
    }

    void seek (const juce::Array<juce::var>& arguments)
    {
        // The native answers void; the wait lets its queued work run before the caller inspects
        // players or sessions.
        EXPECT_TRUE (natives::seekExternalPlayback (*processor, players(), arguments).isVoid());
        EXPECT_TRUE (world.sim->workerRuntime().waitUntilIdle());
    }

    PageCalls page;
};
