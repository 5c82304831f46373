/*
 * Checks the process lookups against hand-built snapshots, each entry giving an id, a parent id,
 * an executable name and a start stamp, where the cases treat a start of 0 as unknown. The lookups
 * covered are finding the root a host process should be counted from, collecting the tree under a
 * process, picking the reference process for a name or packaged app identity, and naming a process
 * for the log. SimProcesses supplies the app identities that findReferenceProcess may ask for.
 */
#include "helper/ReferenceProcess.h"
#include "platform/sim/SimProcesses.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{
using helper::ProcessSnapshot;
using helper::ProcessTree;
using ::testing::ElementsAre;

// Base stamp for every start time; only the offsets from it, and so the order of starts, matter to
// the cases.
constexpr int64_t t0 = 1'700'000'000'000;

// One findHostRoot case: a label printed on failure, the snapshot, and the root expected when the
// walk starts from process 10.
struct HostRootCase
{
    const char* name;
    ProcessSnapshot snapshot;
    uint32_t expectedRoot;
};

class HostRootTest : public ::testing::TestWithParam<HostRootCase>
{
};

// The expected roots show that the walk stops below Explorer.EXE, cmd.exe and Steam.exe, and below
// a parent that is missing, younger than its child or of unknown start.
TEST_P (HostRootTest, WalksUpToThreeOlderNonLauncherAncestors)
{
    platform::sim::SimProcesses processes;
    EXPECT_EQ (helper::findHostRoot (10, GetParam().snapshot, processes), GetParam().expectedRoot) << GetParam().name;
}

// Traces: in "three wrappers" 10 goes to 5, 4 and then 3, and stops after three steps although 2
// is older still; in "a parent id reused" process 3 started at t0 + 900, after its child at t0 +
// 50, so it cannot be the real parent and 10 stays the root.
INSTANTIATE_TEST_SUITE_P (
    Cases, HostRootTest,
    ::testing::Values (
        HostRootCase { "started by the desktop", { { 10, 2, "Reaper.exe", t0 + 50 }, { 2, 1, "Explorer.EXE", t0 } }, 10 },
        HostRootCase { "one wrapper", { { 10, 3, "host.exe", t0 + 50 }, { 3, 2, "wrapper.exe", t0 + 10 }, { 2, 1, "cmd.exe", t0 } }, 3 },
        HostRootCase { "three wrappers, the fourth ancestor is not walked",
                       { { 10, 5, "h", t0 + 50 }, { 5, 4, "a", t0 + 40 }, { 4, 3, "b", t0 + 30 }, { 3, 2, "c", t0 + 20 },
                         { 2, 1, "d", t0 + 10 } },
                       3 },
        HostRootCase { "a parent id reused by a newer process",
                       { { 10, 3, "host.exe", t0 + 50 }, { 3, 2, "spotify.exe", t0 + 900 } },
                       10 },
        HostRootCase { "parent start unknown", { { 10, 3, "host.exe", t0 + 50 }, { 3, 2, "wrapper.exe", 0 } }, 10 },
        HostRootCase { "parent gone", { { 10, 3, "host.exe", t0 + 50 } }, 10 },
        HostRootCase { "host not in the snapshot", {}, 10 },
        HostRootCase { "steam is a launcher", { { 10, 3, "game.exe", t0 + 50 }, { 3, 2, "Steam.exe", t0 } }, 10 }),
    [] (const auto& info) { return std::to_string (info.index); });

// A descendant counts only if its start is not earlier than its parent's. 503 ties with 500 and is
// kept, 700 is older than 500 and is left out together with its child 701, 800 has an unknown
// start, and 900 is not under 500. The result lists ids in ascending order.
TEST (ProcessTreeTest, HoldsEveryDescendantButNoProcessOlderThanItsParent)
{
    const ProcessSnapshot snapshot {
        { 500, 100, "Spotify.exe", t0 },
        { 501, 500, "Spotify.exe", t0 + 10 },
        { 502, 501, "Spotify.exe", t0 + 20 },
        { 503, 500, "crashpad.exe", t0 },      // started in the same tick as its parent
        { 700, 500, "notepad.exe", t0 - 5000 }, // its real parent died; 500 was given to Spotify later
        { 701, 700, "child-of-notepad.exe", t0 - 4000 },
        { 800, 501, "unknown.exe", 0 },
        { 900, 100, "other.exe", t0 + 30 },
    };
    const auto tree = helper::collectProcessTree (500, snapshot);
    EXPECT_THAT (tree, ElementsAre (500u, 501u, 502u, 503u));
    // An id missing from the snapshot still gives a tree holding just that id.
    EXPECT_THAT (helper::collectProcessTree (42, snapshot), ElementsAre (42u));
}

// Names match without regard to case, with or without ".exe", including the non-ASCII "Ä". Of the
// two Spotify.exe processes the older one, 20, wins a name match. A query containing '!' is
// compared, also without regard to case, with the identity set only on 30. An empty name and the
// prefix "spot" match nothing, and 0 means no match.
TEST (ReferenceProcessTest, MatchesExeNamesWithOrWithoutExtensionAndPackagedAppsByIdentity)
{
    platform::sim::SimProcesses processes;
    processes.setAppUserModelId (30, "SpotifyAB.SpotifyMusic_zpdnekdrzrea0!Spotify");
    const ProcessSnapshot snapshot {
        { 20, 1, "Spotify.exe", t0 },
        { 30, 1, "Spotify.exe", t0 + 100 },
        { 40, 1, "Ärger.exe", t0 },
    };
    const ProcessTree none;
    EXPECT_EQ (helper::findReferenceProcess ("spotify", snapshot, none, processes), 20u);
    EXPECT_EQ (helper::findReferenceProcess ("SPOTIFY.EXE", snapshot, none, processes), 20u);
    EXPECT_EQ (helper::findReferenceProcess ("spotifyab.spotifymusic_zpdnekdrzrea0!spotify", snapshot, none, processes),
               30u);
    // Without '!' the identity is never asked.
    EXPECT_EQ (helper::findReferenceProcess ("spotifyab.spotifymusic_zpdnekdrzrea0", snapshot, none, processes), 0u);
    EXPECT_EQ (helper::findReferenceProcess ("ärger", snapshot, none, processes), 40u);
    EXPECT_EQ (helper::findReferenceProcess ("", snapshot, none, processes), 0u);
    EXPECT_EQ (helper::findReferenceProcess ("spot", snapshot, none, processes), 0u);
}

// 21 is the oldest match but its parent 20 also matches, so it is no top. Among the tops 20, 30
// and 40, 30 started first. 50 is dropped only while the host tree {4321, 50} is excluded; with
// nothing excluded its t0 start makes it the oldest.
TEST (ReferenceProcessTest, TakesTheOldestTopLevelInstanceOutsideTheExcludedTree)
{
    platform::sim::SimProcesses processes;
    const ProcessSnapshot snapshot {
        { 20, 1, "app.exe", t0 + 500 },
        { 21, 20, "app.exe", t0 + 10 },  // a child of a match is never a top
        { 30, 1, "app.exe", t0 + 100 },  // the oldest top
        { 40, 1, "app.exe", t0 + 200 },
        { 50, 4321, "app.exe", t0 },     // runs inside the host
    };
    EXPECT_EQ (helper::findReferenceProcess ("app", snapshot, ProcessTree { 4321, 50 }, processes), 30u);
    EXPECT_EQ (helper::findReferenceProcess ("app", snapshot, ProcessTree {}, processes), 50u);

    // A result whose start is unknown is never replaced.
    const ProcessSnapshot unknownFirst { { 60, 1, "app.exe", 0 }, { 61, 1, "app.exe", t0 } };
    EXPECT_EQ (helper::findReferenceProcess ("app", unknownFirst, {}, processes), 60u);
    const ProcessSnapshot unknownLater { { 61, 1, "app.exe", t0 }, { 60, 1, "app.exe", 0 } };
    EXPECT_EQ (helper::findReferenceProcess ("app", unknownLater, {}, processes), 61u);
}

// An id missing from the snapshot is named "?".
TEST (ReferenceProcessTest, NamesProcessesForTheLog)
{
    const ProcessSnapshot snapshot { { 20, 1, "Spotify.exe", t0 } };
    EXPECT_EQ (helper::processNameUtf8 (20, snapshot), "Spotify.exe");
    EXPECT_EQ (helper::processNameUtf8 (21, snapshot), "?");
}
} // namespace
