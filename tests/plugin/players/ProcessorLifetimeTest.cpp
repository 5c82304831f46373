/*
 * Checks that jobs of the music-app control keep their simulated platform alive after the
 * processor and its environment are destroyed, and release it once they finish. Four operations
 * start against a session whose property read and pause are held at one latch. The test then drops
 * the owners and opens the latch.
 */
#include "PlayersWorld.h"

#include "plugin/processor/DuoflectProcessor.h"
#include "plugin/players/TrackSelection.h"

#include "platform/AacTransform.h"

#include <juce_gui_basics/juce_gui_basics.h>

using platform::sim::Latch;

// Workers of the music-app control may outlive the processor and its
// environment: each holds what it touches, and the last one to end lets go of
// the world.
TEST (ProcessorLifetime, BlockedWorkersOutliveTheProcessorAndEndCleanly)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    auto latch = std::make_shared<Latch>();
    Answer<NowPlayingInfo> nowPlaying;
    Answer<juce::String> selection;
    std::weak_ptr<platform::sim::SimPlatform> world;
    {
        auto sim = std::make_shared<platform::sim::SimPlatform>();
        world = sim;
        auto session = sim->mediaSessions().add ("AppleMusic.exe");
        session->setTrack ("Song", "Artist");
        session->setTimeline ({ 0, 2410000000, 0 });
        session->blockAt ("properties", latch);
        session->blockAt ("pause", latch);
        sim->desktop().addOwnWindow();

        auto environment = std::make_shared<ProcessorEnvironment> (sim, [] { return platform::makeLinuxAacTransforms(); });
        auto processor = std::make_unique<DuoflectProcessor> (environment);
        auto& players = environment->players();
        players.fetchNowPlayingInfo (nowPlaying.callback(), true);
        players.selectTidalTrack ("1", "Song", "Artist", selection.callback());
        players.seekWindowsReferenceTrack (10.0, "AppleMusic.exe", "Song|Artist", false);
        players.openYouTubeVideoInBackground ("https://www.youtube.com/watch?v=abc");
        // Waits until a worker is parked at the latch, so the teardown below happens while a job
        // is mid-call.
        ASSERT_TRUE (latch->waitForArrival());

        processor.reset();
        environment.reset();
    }
    EXPECT_FALSE (world.expired()); // the workers hold it
    latch->open();
    // With the processor gone, the callbacks still deliver: the now-playing read returns the
    // session's title, and the selection ends with the changed text.
    EXPECT_EQ (nowPlaying.get().title, "Song");
    EXPECT_EQ (selection.get(), players::selectionText::changed);
    // Up to 2000 rounds of 5 ms, about 10 s, for the last worker to drop its share of the world.
    for (int i = 0; i < 2000 && ! world.expired(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_TRUE (world.expired());
}
