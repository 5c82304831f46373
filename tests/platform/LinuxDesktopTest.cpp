/*
 * Runs LinuxDesktop against a private session bus with scripted media players, and runs
 * openWithXdgOpen against a shell-script xdg-open placed first in PATH. The desktop test shows
 * that each player on the bus is one top-level window. A player that leaves the bus drops out of
 * topLevelWindows, isWindow and windowProgramPath. The opener test is parameterised on the SIGCHLD
 * disposition, which SetUp installs and TearDown restores, so the opener's result cannot depend on
 * how the host reaps children.
 */
#include "platform/linux/LinuxDesktop.h"
#include "tests/support/EnvironmentGuard.h"
#include "tests/support/Eventually.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/ScriptedMprisPlayer.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace
{
using namespace std::chrono_literals;

TEST (LinuxDesktop, APlayerThatLeftTheBusIsNoLongerAWindow)
{
    PrivateSessionBus bus;
    ASSERT_TRUE (bus.isRunning());
    platform::MprisSessions sessions;
    platform::LinuxDesktop desktop (sessions);

    ScriptedMprisPlayer::State state;
    state.desktopEntry = "spotify";
    // Both players share one state with the same desktop entry and differ only in bus name, yet
    // two separate windows are expected.
    ScriptedMprisPlayer staying (bus.address, "staying", state);
    ScriptedMprisPlayer leaving (bus.address, "spotify", state);
    ASSERT_TRUE (staying.isOnBus() && leaving.isOnBus());

    const auto before = desktop.topLevelWindows();
    ASSERT_EQ (before.size(), 2u);
    for (const auto window : before)
        EXPECT_TRUE (desktop.isWindow (window));

    leaving.leave();
    decltype (desktop.topLevelWindows()) after;
    // The player leaving the bus is noticed asynchronously, so the list is polled for up to five
    // seconds; the lambda keeps the last list it read for the checks below.
    testsupport::eventually ([&] { return (after = desktop.topLevelWindows()).size() == 1; }, std::chrono::seconds (5));
    ASSERT_EQ (after.size(), 1u);
    // The one that stayed keeps its window; the other is forgotten.
    EXPECT_NE (std::find (before.begin(), before.end(), after[0]), before.end());
    for (const auto window : before)
    {
        EXPECT_EQ (desktop.isWindow (window), window == after[0]);
        // A forgotten window also loses its program path, while the window that stayed keeps one.
        EXPECT_EQ (desktop.windowProgramPath (window).empty(), window != after[0]);
    }
}

// Reaps every exited child without blocking, taking exit statuses away before anyone else can wait
// for them; it loops because several SIGCHLDs can arrive as one.
void reapEveryChild (int)
{
    while (::waitpid (-1, nullptr, WNOHANG) > 0)
        continue;
}

// The stand-in for xdg-open found first in PATH ends with the given code.
class XdgOpenTest : public ::testing::TestWithParam<void (*) (int)>
{
protected:
    void SetUp() override
    {
        // Putting the temporary folder first makes its xdg-open shadow any installed one; the
        // existing PATH is appended unchanged.
        environment.set ("PATH", bin.path().string() + ":" + std::getenv ("PATH"));
        struct sigaction action {};
        action.sa_handler = GetParam();
        sigemptyset (&action.sa_mask);
        // SA_RESTART lets system calls interrupted by the handler resume instead of failing with
        // EINTR.
        action.sa_flags = SA_RESTART;
        ASSERT_EQ (::sigaction (SIGCHLD, &action, &previous), 0);
    }

    void TearDown() override { ::sigaction (SIGCHLD, &previous, nullptr); }

    void standInEndingWith (int code)
    {
        const auto path = bin.path() / "xdg-open";
        std::filesystem::remove (path);
        std::ofstream (path) << "#!/bin/sh\nexit " << code << "\n";
        // owner_all gives the owner read, write and execute, which the shell needs to run the
        // script.
        std::filesystem::permissions (path, std::filesystem::perms::owner_all);
    }

    testsupport::TemporaryFolder bin;
    testsupport::EnvironmentGuard environment;
    struct sigaction previous {};
};

// However the host handles SIGCHLD (default, ignored, or a handler that reaps
// every child), the opener's own verdict decides.
TEST_P (XdgOpenTest, TheOpenersVerdictDoesNotDependOnTheHostsChildHandling)
{
    standInEndingWith (0);
    // A script that exits 0 must be reported as a value above 32, and one that exits 4 as exactly
    // 31, so success and failure sit on either side of 32.
    EXPECT_GT (platform::openWithXdgOpen ("https://example.org/a"), 32);
    standInEndingWith (4);
    EXPECT_EQ (platform::openWithXdgOpen ("https://example.org/a"), 31);
}

INSTANTIATE_TEST_SUITE_P (HostChildHandling, XdgOpenTest,
                          ::testing::Values (SIG_DFL, SIG_IGN, &reapEveryChild));

} // namespace
