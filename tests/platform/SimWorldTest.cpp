/*
 * Tests the simulated platform as a whole: named mutexes owned until their holder is destroyed, a
 * scripted process table and recorded program starts, and settable known folders. Failures can be
 * switched on per mutex name, and a start handler decides each start's outcome, so error paths can
 * be driven. The last test reaches the simulation through the Platform base interface and sees the
 * same sections and clock as the SimPlatform itself.
 */
#include "platform/sim/SimPlatform.h"

#include <gtest/gtest.h>

namespace
{
using namespace platform;
using platform::sim::SimPlatform;

constexpr char mutexName[] = "Local\\SimWorldTestMutex";

TEST (SimMutexes, HeldUntilTheOwnerDestroysIt)
{
    SimPlatform world;
    auto first = world.mutexes().createOwned (mutexName);
    ASSERT_EQ (first.outcome, MutexOutcome::created);
    ASSERT_NE (first.mutex, nullptr);
    EXPECT_TRUE (world.mutexes().isHeld (mutexName));

    // While the first mutex is held, a second createOwned reports alreadyExists and hands out no
    // mutex.
    auto second = world.mutexes().createOwned (mutexName);
    EXPECT_EQ (second.outcome, MutexOutcome::alreadyExists);
    EXPECT_EQ (second.mutex, nullptr);

    // Destroying the owning mutex releases the name, so the next create succeeds again.
    first.mutex.reset();
    EXPECT_FALSE (world.mutexes().isHeld (mutexName));
    EXPECT_EQ (world.mutexes().createOwned (mutexName).outcome, MutexOutcome::created);
}

TEST (SimMutexes, InjectedFailure)
{
    SimPlatform world;
    world.mutexes().setFailing (mutexName, true);
    auto result = world.mutexes().createOwned (mutexName);
    EXPECT_EQ (result.outcome, MutexOutcome::failed);
    EXPECT_EQ (result.mutex, nullptr);
    EXPECT_FALSE (world.mutexes().isHeld (mutexName));

    world.mutexes().setFailing (mutexName, false);
    EXPECT_EQ (world.mutexes().createOwned (mutexName).outcome, MutexOutcome::created);
}

TEST (SimMutexes, MutexOutlivesItsWorld)
{
    std::unique_ptr<NamedMutex> mutex;
    {
        SimPlatform world;
        // The mutex is reset only after its SimPlatform is destroyed, and that reset must still
        // work.
        mutex = world.mutexes().createOwned (mutexName).mutex;
    }
    EXPECT_NE (mutex, nullptr);
    mutex.reset();
}

TEST (SimProcesses, ScriptedTableAndCurrentProcess)
{
    SimPlatform world;
    world.processes().setCurrentProcessId (42);
    world.processes().setProcesses ({ { 1, 0, "init", 100 }, { 42, 1, "host", 200 } });
    world.processes().addProcess ({ 77, 42, "child", 300 });
    // After adding 77 and removing 1, the list keeps its order: host (42) first, then child (77,
    // parent 42, start 300).
    world.processes().removeProcess (1);

    EXPECT_EQ (world.processes().currentProcessId(), 42u);
    const auto list = world.processes().list();
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0].executableName, "host");
    EXPECT_EQ (list[1].parentProcessId, 42u);
    EXPECT_EQ (list[1].startTimeMs, 300);
}

TEST (SimProcesses, StartsAreRecordedWithTheirScriptedOutcome)
{
    SimPlatform world;
    auto first = world.processes().startProgram ("/opt/first");
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (first->isRunning());

    // The handler adds a process named after the program's filename, "second", and returns false.
    // The start therefore yields no handle, yet the table shows the process, and both requests are
    // recorded with their outcome.
    world.processes().setStartHandler ([&world] (const std::filesystem::path& program) {
        world.processes().addProcess ({ 500, world.processes().currentProcessId(), program.filename().string(), 0 });
        return false;
    });
    EXPECT_EQ (world.processes().startProgram ("/opt/second"), nullptr);

    const auto requests = world.processes().startRequests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].program, "/opt/first");
    EXPECT_TRUE (requests[0].started);
    EXPECT_EQ (requests[1].program, "/opt/second");
    EXPECT_FALSE (requests[1].started);
    ASSERT_EQ (world.processes().list().size(), 1u);
    EXPECT_EQ (world.processes().list()[0].executableName, "second");

    // Index 0 here is the first start, so its handle then reports the program as no longer
    // running.
    world.processes().endStartedProgram (0);
    EXPECT_FALSE (first->isRunning());
}

TEST (SimFolders, SetAndUnknownFolders)
{
    SimPlatform world;
    // A folder never set has no value, rather than an empty path.
    EXPECT_FALSE (world.folders().get (KnownFolder::temp).has_value());

    world.folders().set (KnownFolder::temp, "/sim/tmp");
    world.folders().set (KnownFolder::roamingAppData, "/sim/roaming");
    EXPECT_EQ (world.folders().get (KnownFolder::temp), std::filesystem::path ("/sim/tmp"));
    EXPECT_EQ (world.folders().get (KnownFolder::roamingAppData), std::filesystem::path ("/sim/roaming"));

    // setUnknown takes a set folder back to no value; commonFiles was never set at all.
    world.folders().setUnknown (KnownFolder::temp);
    EXPECT_FALSE (world.folders().get (KnownFolder::temp).has_value());
    EXPECT_FALSE (world.folders().get (KnownFolder::commonFiles).has_value());
}

TEST (SimPlatform, ServesTheSeamInterfaces)
{
    SimPlatform world;
    // Reached through the Platform reference, the sections and clock are the same ones the
    // SimPlatform exposes: 2'000 ms plus a 1000 ms sleep reads 3'000.
    Platform& platform = world;
    auto created = platform.sections().createOrOpen ("Local\\SimWorldTestSection", 8);
    ASSERT_NE (created.view, nullptr);
    EXPECT_TRUE (world.sections().exists ("Local\\SimWorldTestSection"));

    world.clock().setUnixMs (2'000.0);
    platform.clock().sleepMs (1000);
    EXPECT_EQ (world.clock().wholeSecondMs(), 3'000);
}
} // namespace
