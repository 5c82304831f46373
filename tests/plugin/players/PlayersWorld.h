/*
 * Test fixture that builds the music-app control, ExternalPlayers, on a simulated platform and
 * exposes the simulated sessions, desktop, UI automation and worker runtime behind it. Answer
 * captures one asynchronous callback result through a promise. A test can then wait for it with a
 * deadline, or check that it arrived synchronously.
 */
#pragma once

#include "plugin/players/ExternalPlayers.h"
#include "plugin/players/PlayersContext.h"
#include "plugin/players/TaskPools.h"

#include "platform/sim/SimPlatform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

// The music-app control over a simulated world.
struct PlayersWorld
{
    // ExternalPlayers gets this same platform, so whatever a test scripts on it is what the
    // players see.
    std::shared_ptr<platform::sim::SimPlatform> sim = std::make_shared<platform::sim::SimPlatform>();
    ExternalPlayers players { sim };

    // Every test ends by requiring the worker runtime to drain; a worker still running makes the
    // test fail.
    ~PlayersWorld() { EXPECT_TRUE (runtime().waitUntilIdle()); }

    const players::Context& context() { return players.context(); }
    platform::sim::SimMediaSessions& sessions() { return sim->mediaSessions(); }
    platform::sim::SimDesktop& desktop() { return sim->desktop(); }
    platform::sim::SimUiAutomation& automation() { return sim->uiAutomation(); }
    platform::sim::SimWorkerRuntime& runtime() { return sim->workerRuntime(); }

    // ASSERT_TRUE returns only from settle itself, so the caller carries on after a failure.
    void settle() { ASSERT_TRUE (runtime().waitUntilIdle()); }

    // A window of an app's program, with an accessibility tree.
    platform::WindowId addAppWindow (const std::string& programPath, std::shared_ptr<platform::sim::SimElement> tree = nullptr)
    {
        platform::sim::SimWindow window;
        window.processId = 777;
        window.programPath = programPath;
        window.element = std::move (tree);
        return desktop().addWindow (std::move (window));
    }

    // Takes every slot of the command pool with a seek held at the returned
    // latch (open it before the world ends).
    std::shared_ptr<platform::sim::Latch> fillCommandPool (platform::sim::SimMediaSession& session)
    {
        auto latch = std::make_shared<platform::sim::Latch>();
        session.blockAt ("seek", latch);
        // Each of the mediaCommandLimit seeks stays parked at the latch inside the session, so the
        // next command submission finds no free slot.
        for (int i = 0; i < players::mediaCommandLimit; ++i)
            EXPECT_TRUE (players.seekExternalPlayback (1.0)) << i;
        return latch;
    }
};

// One answer delivered on some thread, and on which.
template <typename Value>
struct Answer
{
    std::promise<Value> promise;
    std::future<Value> future = promise.get_future();
    std::thread::id thread;
    std::atomic<int> calls { 0 };

    // Only the first call fulfils the promise; later calls only raise calls, which tests require
    // to be exactly one. thread records who made the latest call.
    auto callback()
    {
        return [this] (Value v)
        {
            thread = std::this_thread::get_id();
            if (calls++ == 0)
                promise.set_value (std::move (v));
        };
    }

    // A zero wait: true only if the answer is already there, which is how a test proves a callback
    // ran synchronously.
    bool arrived() { return future.wait_for (std::chrono::seconds (0)) == std::future_status::ready; }

    Value get()
    {
        // After 20 s without an answer, the test records a failure and gets a default-constructed
        // Value instead of blocking forever.
        if (future.wait_for (std::chrono::seconds (20)) != std::future_status::ready)
        {
            ADD_FAILURE() << "no answer";
            return {};
        }
        return future.get();
    }
};
