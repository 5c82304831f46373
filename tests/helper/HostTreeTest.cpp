// The walk from the host to the wrapper that started it, and the search for
// the music app, over the processes of this Linux system: real process trees
// started here, and the names Linux gives its desktops, shells and players.
#include "helper/ReferenceProcess.h"
#include "platform/linux/LinuxProcesses.h"
#include "tests/helper/ScriptGroup.h"
#include "tests/support/Eventually.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{
using helper::ProcessSnapshot;
using helper::testing::ScriptGroup;
using helper::testing::waitForTree;

// Start times in the hand-built snapshots below are offsets from this value, so in every
// LinuxHostRoot case each process starts later than its parent.
constexpr int64_t t0 = 1'700'000'000'000;

// Copies of a shell and of `sleep` under names of their own, so that the
// processes of each tree are told apart from everything else running.
class Programs
{
public:
    // The copies are taken from the canonical paths, so each copy is made from the resolved binary
    // rather than from a link to it.
    Programs()
    {
        const auto shell = std::filesystem::canonical ("/bin/sh");
        const auto sleeper = std::filesystem::canonical ("/bin/sleep");
        std::filesystem::copy_file (shell, host);
        std::filesystem::copy_file (shell, wrapper);
        std::filesystem::copy_file (sleeper, player);
    }

    // Only the file name is returned, because waitForTree and findReferenceProcess match processes
    // by executable name, not by full path.
    std::string name (const std::filesystem::path& program) const { return program.filename().string(); }

    // The folder is declared before the paths, and members are initialised in declaration order,
    // so folder.path() is valid when host, wrapper and player are built from it.
    testsupport::TemporaryFolder folder;
    // Each name carries the test process's id, so two test runs at once do not find each other's
    // copies.
    const std::string suffix = std::to_string (::getpid());
    const std::filesystem::path host = folder.path() / ("daw_" + suffix);
    const std::filesystem::path wrapper = folder.path() / ("daw_starter_" + suffix);
    const std::filesystem::path player = folder.path() / ("music_player_" + suffix);
};

// Holds the result of each stage of one scan, so a test can check the root, the excluded tree and
// the found app separately.
struct Search
{
    uint32_t root = 0;
    helper::ProcessTree excluded;
    // Stays 0 when no process outside the excluded tree matches the app name.
    uint32_t found = 0;
};

// As the helper scans: the tree of the host's root is excluded, then the app
// is looked for by name.
Search searchFromHost (platform::LinuxProcesses& processes, uint32_t hostProcessId, const std::string& appName)
{
    // A single snapshot feeds all three stages, so the root walk, the tree and the search all see
    // the same set of processes.
    const auto snapshot = processes.list();
    Search search;
    search.root = helper::findHostRoot (hostProcessId, snapshot, processes);
    search.excluded = helper::collectProcessTree (search.root, snapshot);
    search.found = helper::findReferenceProcess (appName, snapshot, search.excluded, processes);
    return search;
}

TEST (HostTree, AHostAndAPlayerStartedSideBySideByAShellLeaveThePlayerFound)
{
    Programs programs;
    platform::LinuxProcesses processes;
    // The host copy runs `sleep 600 & wait`, so it stays alive with a child of its own. The player
    // copy sleeps 600 s beside it, and both are children of the group's shell.
    ScriptGroup shell (R"("$1" -c 'sleep 600 & wait' & "$2" 600 & wait)", { programs.host, programs.player });
    ASSERT_NE (shell.processId(), 0u);
    const auto pids = waitForTree (processes, shell.processId(), { programs.name (programs.host), programs.name (programs.player) });
    ASSERT_TRUE (pids.has_value());
    const auto host = pids->at (programs.name (programs.host));
    const auto player = pids->at (programs.name (programs.player));

    const auto search = searchFromHost (processes, host, programs.name (programs.player));
    EXPECT_EQ (search.root, host);
    // Because the root stops at the host, the shell that started both programs stays outside the
    // excluded tree.
    EXPECT_FALSE (search.excluded.contains (shell.processId()));
    EXPECT_EQ (search.found, player);
}

TEST (HostTree, AWrapperThatRunsTheHostIsExcludedWithItAndNothingElse)
{
    Programs programs;
    platform::LinuxProcesses processes;
    // Inside the wrapper's script, $0 is "starter" and $1 is the host path, so the wrapper starts
    // the host and the host starts `sleep`. The player is started beside the wrapper by the outer
    // shell.
    ScriptGroup shell (R"("$1" -c '"$1" -c "sleep 600 & wait" & wait' starter "$2" & "$3" 600 & wait)",
                       { programs.wrapper, programs.host, programs.player });
    ASSERT_NE (shell.processId(), 0u);
    const auto pids = waitForTree (processes, shell.processId(),
                                   { programs.name (programs.wrapper), programs.name (programs.host), programs.name (programs.player) });
    ASSERT_TRUE (pids.has_value());
    const auto wrapper = pids->at (programs.name (programs.wrapper));
    const auto host = pids->at (programs.name (programs.host));
    const auto player = pids->at (programs.name (programs.player));

    const auto search = searchFromHost (processes, host, programs.name (programs.player));
    // The walk climbs past the host to the wrapper that ran it, but stops below the group's shell.
    EXPECT_EQ (search.root, wrapper);
    EXPECT_TRUE (search.excluded.contains (host));
    EXPECT_FALSE (search.excluded.contains (shell.processId()));
    EXPECT_EQ (search.found, player);
}

TEST (HostTree, APlayerTheHostStartedItselfIsNeverTheApp)
{
    Programs programs;
    platform::LinuxProcesses processes;
    // The host's script gets $0 = "daw" and $1 = the player path, so the host starts the player as
    // its own child.
    ScriptGroup shell (R"("$1" -c '"$1" 600 & wait' daw "$2" & wait)", { programs.host, programs.player });
    ASSERT_NE (shell.processId(), 0u);
    const auto pids = waitForTree (processes, shell.processId(), { programs.name (programs.host), programs.name (programs.player) });
    ASSERT_TRUE (pids.has_value());
    const auto host = pids->at (programs.name (programs.host));

    const auto search = searchFromHost (processes, host, programs.name (programs.player));
    EXPECT_EQ (search.root, host);
    EXPECT_TRUE (search.excluded.contains (pids->at (programs.name (programs.player))));
    // The only player is inside the excluded host tree, so nothing is found and the result is 0.
    EXPECT_EQ (search.found, 0u);
}

// A program may run a copy of itself (as the tone player runs its child): the
// tree still settles, on the copy the shell started.
TEST (HostTree, AHostThatRunsACopyOfItselfIsKnownByItsTopmostProcess)
{
    Programs programs;
    platform::LinuxProcesses processes;
    // The host copy is passed its own path as $0 and runs "$0" again, so two processes carry the
    // host's name, one nested under the other.
    ScriptGroup shell (R"("$1" -c '"$0" -c "sleep 600 & wait" & wait' "$1" & "$2" 600 & wait)", { programs.host, programs.player });
    ASSERT_NE (shell.processId(), 0u);
    // The copy runs (its own child has started `sleep`) before the tree is read.
    ASSERT_TRUE (testsupport::eventually ([&] {
        const auto now = processes.list();
        const auto tree = helper::collectProcessTree (shell.processId(), now);
        return std::any_of (now.begin(), now.end(), [&] (const auto& e) { return tree.contains (e.processId) && e.executableName == "sleep"; });
    }));
    const auto pids = waitForTree (processes, shell.processId(), { programs.name (programs.host), programs.name (programs.player) });
    ASSERT_TRUE (pids.has_value());
    const auto host = pids->at (programs.name (programs.host));
    const auto snapshot = processes.list();
    const auto entry = std::find_if (snapshot.begin(), snapshot.end(), [&] (const auto& e) { return e.processId == host; });
    ASSERT_NE (entry, snapshot.end());
    // This confirms that waitForTree picked the copy whose parent is the group's shell, not the
    // nested copy, so the search below starts from the topmost one.
    EXPECT_EQ (entry->parentProcessId, shell.processId());

    const auto search = searchFromHost (processes, host, programs.name (programs.player));
    EXPECT_EQ (search.root, host);
    EXPECT_EQ (search.found, pids->at (programs.name (programs.player)));
}

// One walk from host pid 10: a label printed on failure, the snapshot to walk, and the pid the
// walk must stop at.
struct LinuxRootCase
{
    const char* name;
    ProcessSnapshot snapshot;
    uint32_t expectedRoot;
};

class LinuxHostRoot : public ::testing::TestWithParam<LinuxRootCase>
{
};

TEST_P (LinuxHostRoot, StopsBelowTheLaunchersLinuxHas)
{
    platform::LinuxProcesses processes;
    // Every case's snapshot lists the host as pid 10.
    EXPECT_EQ (helper::findHostRoot (10, GetParam().snapshot, processes), GetParam().expectedRoot) << GetParam().name;
}

// When the parent is a desktop shell, systemd, init, a terminal or a terminal's shell, the walk
// stops at the host itself. This includes "gnome-terminal-", which is the terminal's name cut to
// the kernel's 15 characters. A wrapper under plasmashell, or explorer.exe under sh, becomes the
// root instead, giving pid 3.
INSTANTIATE_TEST_SUITE_P (
    Cases, LinuxHostRoot,
    ::testing::Values (
        LinuxRootCase { "started from the desktop shell",
                        { { 10, 3, "bitwig-studio", t0 + 50 }, { 3, 2, "gnome-shell", t0 + 10 }, { 2, 1, "systemd", t0 } },
                        10 },
        LinuxRootCase { "started by the user's service manager", { { 10, 2, "reaper", t0 + 50 }, { 2, 1, "systemd", t0 } }, 10 },
        LinuxRootCase { "started by init", { { 10, 1, "reaper", t0 + 50 }, { 1, 0, "init", t0 } }, 10 },
        LinuxRootCase { "started from a terminal's shell",
                        { { 10, 3, "reaper", t0 + 50 }, { 3, 2, "bash", t0 + 20 }, { 2, 1, "gnome-terminal-server", t0 } },
                        10 },
        LinuxRootCase { "a terminal known by its cut kernel name",
                        { { 10, 2, "reaper", t0 + 50 }, { 2, 1, "gnome-terminal-", t0 } },
                        10 },
        LinuxRootCase { "a wrapper started from the Plasma shell",
                        { { 10, 3, "ardour8", t0 + 50 }, { 3, 2, "ardour8-wrapper", t0 + 20 }, { 2, 1, "plasmashell", t0 } },
                        3 },
        LinuxRootCase { "the Windows launchers are no launchers here",
                        { { 10, 3, "reaper", t0 + 50 }, { 3, 2, "explorer.exe", t0 + 20 }, { 2, 1, "sh", t0 } },
                        3 }),
    [] (const auto& info) { return std::to_string (info.index); });

TEST (LinuxReferenceNames, TheAppIdOfAPlayerFindsTheProgramAsLinuxNamesIt)
{
    platform::LinuxProcesses processes;
    // Every process has parent 1, which is not listed. The one literally named Spotify.exe, pid
    // 30, is older than the one named spotify.
    const ProcessSnapshot snapshot {
        { 20, 1, "spotify", t0 },
        { 30, 1, "Spotify.exe", t0 - 100 },
        { 40, 1, "chromium", t0 },
        { 50, 1, "firefox-esr", t0 },
        { 60, 1, "vlc", t0 },
    };
    const struct
    {
        const char* appId;
        uint32_t found;
    } cases[] { { "Spotify.exe", 20 }, { "spotify", 20 }, { "chrome.exe", 40 }, { "firefox.exe", 50 },
                { "vlc", 60 },         { "vlc.exe", 60 }, { "TIDAL.exe", 0 },   { "spot", 0 } };
    // No tree is excluded here, so only name matching decides. The appId is printed with any
    // failure.
    for (const auto& c : cases)
        EXPECT_EQ (helper::findReferenceProcess (c.appId, snapshot, {}, processes), c.found) << c.appId;
}
} // namespace
