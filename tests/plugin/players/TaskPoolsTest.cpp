/*
 * Exercises the two bounded pools media work runs in, command and query, and the session helpers
 * built on them. A submission claims a slot counted in the context's in-flight counter. The pool
 * refuses at once when that count is at its limit. Each ended task gives its slot back, whether it
 * returned, threw, was empty or could not start. The media-session tests cover a failing session
 * manager, and pausing all sessions stopping once the selection generation changes.
 */
#include "PlayersWorld.h"

#include "plugin/players/MediaSessionAccess.h"
#include "plugin/players/TaskPools.h"

using namespace players;
using platform::sim::Latch;

namespace
{
// Lets one test body run against both pools: the submit function, a pointer to the pool's
// in-flight counter inside PlayersContext, and the slot limit expected for it.
struct PoolCase
{
    const char* name;
    bool (*submit) (const Context&, PoolTask);
    std::atomic<int32_t> PlayersContext::*inFlight;
    int limit;
};

const PoolCase pools[] {
    { "command", &mediaCommandPool, &PlayersContext::mediaCommandInFlight, 8 },
    { "query", &mediaQueryPool, &PlayersContext::mediaQueryInFlight, 4 },
};

// Polls the condition every 5 ms for up to 4000 rounds, about 20 s, and reports its final value.
bool waitFor (const std::function<bool()>& condition)
{
    for (int i = 0; i < 4000 && ! condition(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    return condition();
}
} // namespace

TEST (TaskPools, TheTaskBeyondTheLimitIsRefusedAtOnceAndNeverRuns)
{
    for (const auto& pool : pools)
    {
        PlayersWorld world;
        // Picks this pool's counter out of the shared context through the member pointer.
        auto& inFlight = (*world.context()).*pool.inFlight;
        auto latch = std::make_shared<Latch>();
        std::atomic<int> ran { 0 };
        for (int i = 0; i < pool.limit; ++i)
            ASSERT_TRUE (pool.submit (world.context(), { [&, latch] { ++ran; latch->wait(); }, {} })) << pool.name;

        std::atomic<bool> extraRan { false };
        // Both functions of the refused task set extraRan, so the later check proves that neither
        // ran nor was called in its place.
        EXPECT_FALSE (pool.submit (world.context(), { [&] { extraRan = true; }, [&] { extraRan = true; } })) << pool.name;
        EXPECT_EQ (inFlight.load(), pool.limit);

        latch->open();
        ASSERT_TRUE (waitFor ([&] { return inFlight.load() == 0; }));
        // Once drained, the pool accepts a new submission again.
        EXPECT_TRUE (pool.submit (world.context(), { [] {}, {} }));
        world.settle();
        EXPECT_FALSE (extraRan.load());
        EXPECT_EQ (ran.load(), pool.limit);
    }
}

TEST (TaskPools, AFreedSlotIsTakenAgainAsSoonAsOneTaskEnds)
{
    PlayersWorld world;
    std::vector<std::shared_ptr<Latch>> latches;
    for (int i = 0; i < 8; ++i)
    {
        latches.push_back (std::make_shared<Latch>());
        // Eight is the command pool's limit, so the ninth submission below is refused.
        ASSERT_TRUE (mediaCommandPool (world.context(), { [latch = latches.back()] { latch->wait(); }, {} }));
    }
    EXPECT_FALSE (mediaCommandPool (world.context(), { [] {}, {} }));
    latches[3]->open();
    // Ending one task brings the count to 7, and exactly one new task fits before the pool is full
    // again.
    ASSERT_TRUE (waitFor ([&] { return world.context()->mediaCommandInFlight.load() == 7; }));
    auto last = std::make_shared<Latch>();
    EXPECT_TRUE (mediaCommandPool (world.context(), { [last] { last->wait(); }, {} }));
    EXPECT_FALSE (mediaCommandPool (world.context(), { [] {}, {} }));
    for (auto& latch : latches)
        latch->open();
    last->open();
}

TEST (TaskPools, ThrowingAndEmptyTasksFreeTheirSlot)
{
    PlayersWorld world;
    struct NotAnException
    {
    };
    // Exceptions of a std type, of a non-exception type and of a plain int, plus an empty
    // function. Every submission is accepted, and the count still returns to zero.
    const std::vector<std::function<void()>> tasks {
        [] { throw std::runtime_error ("task failed"); },
        [] { throw NotAnException {}; },
        [] { throw 42; },
        {},
    };
    for (const auto& task : tasks)
        EXPECT_TRUE (mediaQueryPool (world.context(), { task, {} }));
    world.settle();
    EXPECT_EQ (world.context()->mediaQueryInFlight.load(), 0);
}

TEST (TaskPools, AWorkerThatCannotJoinTheApartmentAnswersInsteadOfRunningAndFreesItsSlot)
{
    PlayersWorld world;
    // The first worker's apartment join fails. The submission is accepted, but the task's second
    // function answers instead of the first, and the slot is freed.
    world.runtime().failApartmentJoins (1);
    std::atomic<bool> ran { false };
    Answer<bool> answer;
    auto answerUnrun = answer.callback();
    EXPECT_TRUE (mediaCommandPool (world.context(), { [&] { ran = true; }, [answerUnrun]() mutable { answerUnrun (true); } }));
    EXPECT_TRUE (answer.get());
    world.settle();
    EXPECT_FALSE (ran.load());
    EXPECT_EQ (world.context()->mediaCommandInFlight.load(), 0);
}

TEST (TaskPools, AThreadThatCannotBeMadeIsARefusalThatFreesItsSlot)
{
    PlayersWorld world;
    // When no thread can be started, the submission returns false, neither function runs and the
    // slot is returned. The next submission succeeds.
    world.runtime().refuseThreadStarts (1);
    std::atomic<bool> ran { false };
    EXPECT_FALSE (mediaCommandPool (world.context(), { [&] { ran = true; }, [&] { ran = true; } }));
    EXPECT_EQ (world.context()->mediaCommandInFlight.load(), 0);
    EXPECT_FALSE (ran.load());
    EXPECT_TRUE (mediaCommandPool (world.context(), { [] {}, {} }));
}

TEST (MediaSessions, AFailingManagerMeansNothingPlays)
{
    PlayersWorld world;
    world.sessions().add ("Spotify.exe");
    // With the manager failing, the session already added is unreachable: no current session and
    // an empty list.
    world.sessions().failManager (platform::mediaFailure::canceled);
    EXPECT_EQ (currentMediaSession (*world.context()), nullptr);
    EXPECT_TRUE (allMediaSessions (*world.context()).empty());
}

TEST (MediaSessions, PauseAllAsksEverySessionUntilTheSelectionMovesOn)
{
    PlayersWorld world;
    auto first = world.sessions().add ("A");
    auto second = world.sessions().add ("B");
    auto third = world.sessions().add ("C");
    // The second session's failing pause does not stop the loop; all three are asked.
    second->fail ("pause", platform::mediaFailure::unavailable);
    // The selection captures the generation just bumped; pauseAllSessions compares against it
    // between sessions.
    SelectionContext selection { world.players.bumpSelectionGeneration(), {}, {}, {} };

    pauseAllSessions (*world.context(), selection);
    EXPECT_EQ (first->countOf ("pause") + second->countOf ("pause") + third->countOf ("pause"), 3);

    // The script moves the generation on while the first session is being paused.
    first->script ("pause", [&] (int64_t) -> std::optional<platform::MediaReply<bool>>
                   {
                       world.players.bumpSelectionGeneration();
                       return std::nullopt;
                   });
    pauseAllSessions (*world.context(), selection);
    // The bump during the first session's pause spares the other two.
    EXPECT_EQ (first->countOf ("pause"), 2);
    EXPECT_EQ (second->countOf ("pause"), 1);
    EXPECT_EQ (third->countOf ("pause"), 1);
}
