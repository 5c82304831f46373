/*
 * Checks that a now-playing query still pending when its owner and the environment are released
 * does not reach them when it answers late. For both a LoopEngine and a ReferenceLoad, the test
 * sends one query, drops every reference it holds and clears the alive token. It then expects the
 * dispatcher to survive only through the query and to be released once the answer arrives.
 */
#include "plugin/processor/LoopEngine.h"
#include "plugin/processor/ReferenceLoad.h"

#include "tests/plugin/processor/RoadWorld.h"

#include <gtest/gtest.h>

#include <functional>

// A now-playing query still out when its owner and the environment are gone:
// its late answer reaches nothing that went away, and what it held goes with it.
TEST (QueryLifetime, AnAnswerAfterTheEnvironmentIsGoneTouchesNothingThatWent)
{
    const struct
    {
        const char* owner;
        std::function<std::shared_ptr<void> (RoadWorld&)> askOnce;
    } cases[] {
        { "loop engine",
          [] (RoadWorld& world)
          {
              world.side.set ("loopEnabled", true);
              world.side.set ("loopIn", 30.0);
              world.side.set ("loopOut", 40.0);
              world.side.set ("loopTrackKey", "Song|Artist");
              auto loop = std::make_shared<LoopEngine> (*world.environment, world.side, world.aliveToken);
              loop->tick();
              return loop;
          } },
        { "reference load",
          [] (RoadWorld& world)
          {
              // Static, so the flag outlives this lambda, which returns the load it was given to.
              static const std::atomic<bool> keptOnA { false };
              auto load = std::make_shared<ReferenceLoad> (*world.environment, world.side, keptOnA, world.aliveToken);
              load->beginReferenceLoad ("Song", "tidal");
              world.sim->clock().advanceMs (1000);
              load->pollReferenceLoad();
              return load;
          } },
    };
    for (const auto& c : cases)
    {
        RoadWorld world;
        auto owner = c.askOnce (world);
        ASSERT_EQ (world.player->pending (false), 1) << c.owner;
        // A weak pointer watches the dispatcher once the world's own reference is dropped.
        std::weak_ptr<ManualDispatcher> dispatcher = world.dispatcher;
        world.dispatcher.reset();
        // The token is cleared before the owner and the environment are released.
        world.aliveToken->store (false);
        owner.reset();
        world.environment.reset();
        EXPECT_FALSE (dispatcher.expired()) << c.owner; // the query still holds it

        // The answer reaches the one pending query and releases the last hold on the dispatcher.
        EXPECT_EQ (world.player->answer (false, world.report (35.0)), 1) << c.owner;
        EXPECT_TRUE (dispatcher.expired()) << c.owner;
    }
}
