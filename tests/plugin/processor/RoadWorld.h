#pragma once

#include "plugin/processor/ProcessorEnvironment.h"
#include "platform/sim/SimPlatform.h"
#include "tests/plugin/processor/FakeProcessorSide.h"
#include "tests/plugin/processor/FakeReferencePlayer.h"
#include "tests/plugin/processor/ManualDispatcher.h"

#include <memory>

// The simulated world, a recording player, a manual dispatcher and a fake
// processor: what one of the tick's helpers needs to be tested alone.
struct RoadWorld
{
    RoadWorld()
    {
        environment->usePlayer (player);
        environment->useDispatcher (dispatcher);
    }

    juce::int64 now() const { return sim->clock().wallMillis(); }

    // A report of the reference taken `ageMs` ago.
    NowPlayingInfo report (double elapsed, bool playing = true, double ageMs = 0.0, double duration = 200.0,
                           const char* app = "com.spotify.client") const
    {
        NowPlayingInfo info;
        info.sourceAppId = app;
        info.appUserModelId = app;
        info.title = "Song";
        info.artist = "Artist";
        info.elapsedSeconds = elapsed;
        info.durationSeconds = duration;
        info.isPlaying = playing;
        info.valid = true;
        info.infoTimestampEpoch = ((double) now() - ageMs) / 1000.0;
        return info;
    }

    // Answers the pending queries without artwork and runs the posted replies.
    int answer (const NowPlayingInfo& info)
    {
        const auto answered = player->answer (false, info);
        dispatcher->runDue();
        return answered;
    }

    std::shared_ptr<platform::sim::SimPlatform> sim = std::make_shared<platform::sim::SimPlatform>();
    std::shared_ptr<ProcessorEnvironment> environment = std::make_shared<ProcessorEnvironment> (sim, AacTransformsFactory {});
    std::shared_ptr<FakeReferencePlayer> player = std::make_shared<FakeReferencePlayer>();
    std::shared_ptr<ManualDispatcher> dispatcher = std::make_shared<ManualDispatcher> (sim->clock());
    FakeProcessorSide side;
    std::shared_ptr<std::atomic<bool>> aliveToken = std::make_shared<std::atomic<bool>> (true);
};
