// The project's host with the built plug-in's editor open on an X server, ended
// the two ways a DAW ends: closed normally, or killed. Nothing the editor
// started may stay running (its web view's child and WebKit's own processes),
// and nothing of the web view's temporary program may be left in the
// temporary, data or cache folders. This test makes itself the reaper of
// orphans, so whatever the host leaves behind becomes its child.
// Usage (on an X display): editor_host_end_test <duoflect-host> <bundle.vst3>
#include "host/EditorWindow.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TemporaryFolder.h"

#include "tests/support/Eventually.h"
#include "tests/support/ProcessState.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
std::string hostProgram;
std::string pluginBundle;

using Clock = std::chrono::steady_clock;
using testsupport::processState;
namespace fs = std::filesystem;


// A process's file under /proc, or what could be read of it: the process may
// end while it is read, and that read fails (a stream would throw).
std::string readWhole (const fs::path& file)
{
    std::string text;
    const int descriptor = ::open (file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return text;
    char chunk[4096];
    for (ssize_t got; (got = ::read (descriptor, chunk, sizeof (chunk))) > 0;)
        text.append (chunk, static_cast<std::size_t> (got));
    ::close (descriptor);
    return text;
}

// Parent and command name of a running process (zombies count as ended).
struct ProcessInfo
{
    pid_t pid = 0;
    pid_t parent = 0;
    std::string command;
};

std::vector<ProcessInfo> runningProcesses()
{
    std::vector<ProcessInfo> found;
    for (const auto& entry : fs::directory_iterator ("/proc"))
    {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of ("0123456789") != std::string::npos)
            continue;
        const auto stat = readWhole (entry.path() / "stat");
        const auto close = stat.rfind (')');
        if (close == std::string::npos || close + 4 > stat.size() || stat[close + 2] == 'Z')
            continue;
        ProcessInfo info;
        info.pid = std::stoi (name);
        info.parent = std::atoi (stat.c_str() + close + 4);
        const auto cmdline = readWhole (entry.path() / "cmdline");
        info.command = cmdline.substr (0, cmdline.find ('\0'));
        found.push_back (info);
    }
    return found;
}

std::set<pid_t> descendantsOf (pid_t root)
{
    const auto processes = runningProcesses();
    std::set<pid_t> family { root };
    for (bool grew = true; grew;)
    {
        grew = false;
        for (const auto& p : processes)
            if (family.count (p.parent) != 0 && family.insert (p.pid).second)
                grew = true;
    }
    family.erase (root);
    return family;
}

// The web view's child of the host (once WebKit's own processes run under it,
// when `withWebKit`), else 0.
pid_t webViewChildOf (pid_t host, bool withWebKit = true)
{
    const auto processes = runningProcesses();
    for (const auto& child : processes)
        if (child.parent == host && child.command.find ("_juce_linux_subprocess") != std::string::npos)
        {
            if (! withWebKit)
                return child.pid;
            for (const auto& grandchild : processes)
                if (grandchild.parent == child.pid)
                    return child.pid;
        }
    return 0;
}

bool webViewRunsUnder (pid_t host) { return webViewChildOf (host) != 0; }

bool mapsLibrary (pid_t pid, const std::string& name)
{
    return readWhole (fs::path ("/proc") / std::to_string (pid) / "maps").find (name) != std::string::npos;
}

// What still runs below this process, for a failure's message.
std::string stillRunning()
{
    const auto family = descendantsOf (getpid());
    std::string text;
    for (const auto& p : runningProcesses())
        if (family.count (p.pid) != 0)
            text += "\n  " + std::to_string (p.pid) + " " + std::string (1, processState (p.pid)) + " " + p.command;
    return text;
}

bool loadsWebKit (pid_t pid)
{
    return readWhole (fs::path ("/proc") / std::to_string (pid) / "maps").find ("libwebkit2gtk") != std::string::npos;
}

// WebKit's own processes (WebKitWebProcess, WebKitNetworkProcess) below this one.
bool runsWebKitProcesses()
{
    const auto family = descendantsOf (getpid());
    for (const auto& p : runningProcesses())
        if (family.count (p.pid) != 0 && p.command.find ("WebKit") != std::string::npos)
            return true;
    return false;
}

// WebKit's own processes end by themselves once their UI process (the web
// view's child) is gone, at the latest through WebKit's 10 s watchdog. A busy
// machine stretches that: with ten busy processes on each core they took 9 to
// 15 s after the host was killed.
constexpr auto webKitProcessesEndWithin = std::chrono::seconds (60);

// Reaps whatever ended; true once this process has no children left.
bool noChildrenLeft()
{
    for (;;)
    {
        const auto reaped = waitpid (-1, nullptr, WNOHANG);
        if (reaped > 0)
            continue;
        return reaped < 0 && errno == ECHILD;
    }
}

// Also what a killed child leaves to this process.
void killEveryChild()
{
    testsupport::eventually ([] {
        for (const auto pid : descendantsOf (getpid()))
            kill (pid, SIGKILL);
        return noChildrenLeft();
    });
}

// Entries of the folder named like the web view's temporary program.
std::vector<std::string> temporaryProgramEntries (const fs::path& folder)
{
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator (folder, error))
    {
        const auto name = entry.path().filename().string();
        if (name.rfind ("temp_", 0) == 0 && name.find ("_juce_linux_subprocess") != std::string::npos)
            found.push_back (entry.path().string());
    }
    return found;
}

// Whether a host's wait status is a clean exit, and how it ended otherwise.
::testing::AssertionResult endedCleanly (int status)
{
    if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
        return ::testing::AssertionSuccess();
    if (WIFSIGNALED (status))
        return ::testing::AssertionFailure() << "the host died of " << strsignal (WTERMSIG (status));
    return ::testing::AssertionFailure() << "the host exited with status " << WEXITSTATUS (status);
}

class EditorHostEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE (root.path().empty());
        ASSERT_EQ (prctl (PR_SET_CHILD_SUBREAPER, 1), 0);
        for (const auto* name : { "config", "data", "cache", "tmp" })
            fs::create_directories (root.path() / name);
    }

    void TearDown() override { killEveryChild(); }

    // Starts the host with the editor open for `seconds`; with a screenshot it
    // closes only once the page has drawn. With `childStopsAtStart` the web
    // view's child stops itself before its main runs.
    pid_t startHost (int seconds, bool screenshot, bool childStopsAtStart = false)
    {
        const auto at = [this] (const char* name) { return (root.path() / name).string(); };
        std::vector<std::string> environment { "XDG_CONFIG_HOME=" + at ("config"), "XDG_DATA_HOME=" + at ("data"),
                                               "XDG_CACHE_HOME=" + at ("cache"), "TMPDIR=" + at ("tmp"),
                                               "DBUS_SESSION_BUS_ADDRESS=unix:path=" + at ("no-bus"), "NO_AT_BRIDGE=1",
                                               "https_proxy=http://127.0.0.1:9", "HTTPS_PROXY=http://127.0.0.1:9" };
        for (const auto* name : { "DISPLAY", "PATH", "HOME", "XAUTHORITY", "LANG" })
            if (const auto* value = getenv (name))
                environment.push_back (std::string (name) + "=" + value);
        if (childStopsAtStart)
            environment.push_back ("LD_PRELOAD=" + testsupport::builtPath ("WEB_VIEW_CHILD_STOP_PROBE"));
        std::vector<std::string> arguments { hostProgram, "editor", "--plugin", pluginBundle, "--seconds", std::to_string (seconds) };
        if (screenshot)
            arguments.insert (arguments.end(), { "--screenshot", at ("editor.png") });

        std::vector<char*> argv, envp;
        for (auto& a : arguments)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        for (auto& e : environment)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init (&files);
        posix_spawn_file_actions_addopen (&files, 1, at ("host.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2 (&files, 1, 2);
        pid_t pid = 0;
        const auto started = posix_spawn (&pid, hostProgram.c_str(), &files, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy (&files);
        return started == 0 ? pid : 0;
    }

    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> all;
        for (const auto* name : { "tmp", "data", "cache" })
            for (auto& entry : temporaryProgramEntries (root.path() / name))
                all.push_back (entry);
        return all;
    }

    std::string hostLog() const { return readWhole (root.path() / "host.log"); }

    // The host's web view child once it has mapped WebKit and the editor is open, else 0.
    pid_t childOnceTheEditorIsOpen (pid_t host)
    {
        pid_t child = 0;
        const auto open = testsupport::eventually ([&] {
            child = webViewChildOf (host);
            return child != 0 && mapsLibrary (child, "libwebkit2gtk") && hostLog().find ("editor open") != std::string::npos;
        }, std::chrono::seconds (120));
        return open ? child : 0;
    }

    // Waits for the host to end by itself; its wait status, or nothing.
    std::optional<int> endOf (pid_t host, std::chrono::seconds deadline)
    {
        int status = 0;
        if (! testsupport::eventually ([&] { return waitpid (host, &status, WNOHANG) == host; }, deadline))
            return std::nullopt;
        return status;
    }

    testsupport::TemporaryFolder root;
};

TEST_F (EditorHostEnd, AKilledHostLeavesNothingRunningNorItsWebViewProgram)
{
    const auto host = startHost (600, false);
    ASSERT_GT (host, 0);
    ASSERT_TRUE (testsupport::eventually ([host] { return webViewRunsUnder (host); }, std::chrono::seconds (120))) << hostLog();
    const auto family = descendantsOf (host);
    std::cout << "the host runs " << family.size() << " processes below it" << std::endl;

    ASSERT_EQ (kill (host, SIGKILL), 0);
    const auto killedAt = Clock::now();
    const auto allEnded = testsupport::eventually (noChildrenLeft, webKitProcessesEndWithin);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - killedAt).count();
    EXPECT_TRUE (allEnded) << "processes still run " << waited << " ms after the host was killed:" << stillRunning();
    if (allEnded)
        std::cout << "everything below the killed host ended within " << waited << " ms" << std::endl;
    for (const auto& entry : leftovers())
        ADD_FAILURE() << "left behind: " << entry;
}

// On a busy machine the web view's child may still be starting WebKit when a
// DAW is killed. Here the child holds itself as it starts (stopped, before its
// main runs), the host is killed, and the child goes on: it must end at once,
// before it loads WebKit or starts WebKit's processes, and leave nothing running.
TEST_F (EditorHostEnd, AHostKilledWhileItsWebViewChildStartsLeavesNothingRunning)
{
    const auto host = startHost (600, false, true);
    ASSERT_GT (host, 0);
    pid_t child = 0;
    ASSERT_TRUE (testsupport::eventually ([&] { return (child = webViewChildOf (host, false)) != 0 && processState (child) == 'T'; },
                                          std::chrono::seconds (120)))
        << "the child never held itself\n" << hostLog();
    ASSERT_FALSE (loadsWebKit (child)) << "the child loaded WebKit before it was held";

    ASSERT_EQ (kill (host, SIGKILL), 0);
    ASSERT_EQ (waitpid (host, nullptr, 0), host);
    ASSERT_EQ (kill (child, SIGCONT), 0);
    const auto goneOnAt = Clock::now();

    bool webKitStarted = false;
    const auto allEnded = testsupport::eventually ([&] {
        webKitStarted = webKitStarted || loadsWebKit (child) || runsWebKitProcesses();
        return noChildrenLeft();
    }, std::chrono::seconds (10));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - goneOnAt).count();
    EXPECT_TRUE (allEnded) << "processes still run " << waited << " ms after the child went on:" << stillRunning();
    EXPECT_FALSE (webKitStarted) << "the child went on starting WebKit after its host was killed";
    if (allEnded)
        std::cout << "the held child ended " << waited << " ms after it went on" << std::endl;
}

// The web view's child ends or stops (then it can neither answer nor quit
// when asked) while the editor is open, or stops as it starts; then the host,
// whose SIGPIPE keeps its default, is told to close the editor. Closing
// writes to the child and waits for it: the host must live through the writes
// and come back, however the child ended.
TEST_F (EditorHostEnd, AHostWhoseWebViewChildEndedOrStoppedClosesItsEditorAndLives)
{
    struct Case
    {
        int signal;
        bool whenOpen;    // else as soon as the child runs
        char stateAfter;  // 0: gone
    };
    for (const auto& c : { Case { SIGKILL, true, 0 }, Case { SIGTERM, true, 0 }, Case { SIGSTOP, true, 'T' }, Case { SIGSTOP, false, 'T' },
                          Case { SIGKILL, false, 0 } })
    {
        SCOPED_TRACE (std::string (strsignal (c.signal)) + (c.whenOpen ? " when open" : " as it starts"));
        const auto host = startHost (600, false);
        ASSERT_GT (host, 0);
        pid_t child = 0;
        ASSERT_TRUE (testsupport::eventually ([&] {
            return (child = webViewChildOf (host, c.whenOpen)) != 0 && (! c.whenOpen || hostLog().find ("editor open") != std::string::npos);
        }, std::chrono::seconds (120))) << hostLog();

        ASSERT_EQ (kill (child, c.signal), 0);
        // A zombie counts as gone: its end of the channel is closed.
        ASSERT_TRUE (testsupport::eventually (
            [&] { return c.stateAfter == 0 ? testsupport::hasEnded (child) : processState (child) == c.stateAfter; }));
        ASSERT_EQ (kill (host, SIGTERM), 0);
        const auto closedAt = Clock::now();
        // Bounded generously for a busy machine; a close that waits for ever
        // never comes back.
        const auto status = endOf (host, std::chrono::seconds (40));
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - closedAt).count();
        ASSERT_TRUE (status.has_value()) << "the host still runs " << waited << " ms after it was told to close";
        EXPECT_TRUE (endedCleanly (*status)) << hostLog();
        std::cout << "the host ended " << waited << " ms after it was told to close" << std::endl;
        EXPECT_TRUE (testsupport::eventually (noChildrenLeft, webKitProcessesEndWithin))
            << "processes left after the host closed:" << stillRunning();
        killEveryChild();
    }
}

// A web view's child that ends before it shows its window is reported, and
// the host goes on with its editor open.
TEST_F (EditorHostEnd, AWebViewChildThatEndsBeforeItsWindowIsReportedAndTheHostGoesOn)
{
    const auto host = startHost (600, false);
    ASSERT_GT (host, 0);
    pid_t child = 0;
    ASSERT_TRUE (testsupport::eventually ([&] { return (child = webViewChildOf (host, false)) != 0; }, std::chrono::seconds (120)))
        << hostLog();
    ASSERT_EQ (kill (child, SIGKILL), 0);

    EXPECT_TRUE (testsupport::eventually ([&] { return hostLog().find ("ended before it showed its window") != std::string::npos; },
                                          std::chrono::seconds (60)))
        << hostLog();
    EXPECT_TRUE (testsupport::eventually ([&] { return hostLog().find ("editor open") != std::string::npos; }, std::chrono::seconds (60)))
        << hostLog();
    EXPECT_FALSE (testsupport::hasEnded (host)) << "the host ended\n" << hostLog();
}

// On a busy machine the web view's child can take many seconds to show its
// window. Here it is stopped as it starts, until the host has shown its
// editor and taken a picture of it: the host must go on meanwhile, and show
// the page once the child goes on, however late.
TEST_F (EditorHostEnd, AWebViewChildLateWithItsWindowHasItsPageShownWhenItComes)
{
    const auto host = startHost (0, true);
    ASSERT_GT (host, 0);
    pid_t child = 0;
    ASSERT_TRUE (testsupport::eventually ([&] { return (child = webViewChildOf (host, false)) != 0; }, std::chrono::seconds (120)))
        << hostLog();
    ASSERT_EQ (kill (child, SIGSTOP), 0);

    const auto picture = root.path() / "editor.png";
    ASSERT_TRUE (testsupport::eventually ([&] { return fs::exists (picture); }, std::chrono::seconds (120)))
        << "the host showed no editor while its web view's child was stopped\n" << hostLog();
    ASSERT_EQ (processState (child), 'T') << "the web view's child ended while stopped\n" << hostLog();
    ASSERT_EQ (kill (child, SIGCONT), 0);

    const auto status = endOf (host, std::chrono::seconds (200));
    ASSERT_TRUE (status.has_value()) << "the host still runs";
    EXPECT_TRUE (endedCleanly (*status)) << hostLog();
    EXPECT_TRUE (pluginhost::showsSomething (juce::ImageFileFormat::loadFrom (juce::File (picture.string()))))
        << "the page is not drawn: " << picture << "\n" << hostLog();
    EXPECT_TRUE (testsupport::eventually (noChildrenLeft, webKitProcessesEndWithin)) << "processes left after the host closed:" << stillRunning();
}

// Whether a library whose file name contains `name` is mapped into the process.
// WebKit and GTK are the web view's child's: the host, a DAW's process, maps
// neither, and does not spend its message thread loading them before the
// child may start.
TEST_F (EditorHostEnd, TheHostMapsNeitherWebKitNorGtkOnlyItsWebViewChildDoes)
{
    const auto host = startHost (600, false);
    ASSERT_GT (host, 0);
    const auto child = childOnceTheEditorIsOpen (host);
    ASSERT_NE (child, 0) << hostLog();
    EXPECT_TRUE (mapsLibrary (child, "libgtk-3"));
    for (const auto* library : { "libwebkit2gtk", "libjavascriptcoregtk", "libgtk-3", "libsoup" })
        EXPECT_FALSE (mapsLibrary (host, library)) << "the host maps " << library;
}

// libcurl and the TLS, SSH and LDAP libraries it brings are loaded on the
// first web request, not while the web view's child starts WebKit.
TEST_F (EditorHostEnd, TheWebViewChildStartsWebKitWithoutLoadingLibcurl)
{
    const auto host = startHost (600, false);
    ASSERT_GT (host, 0);
    const auto child = childOnceTheEditorIsOpen (host);
    ASSERT_NE (child, 0) << hostLog();
    EXPECT_FALSE (mapsLibrary (child, "libcurl"));
}

TEST_F (EditorHostEnd, EditorsOpenedAndClosedLeaveNoWebViewProgramBehind)
{
    for (int opening = 0; opening < 2; ++opening)
    {
        const auto host = startHost (0, true);
        ASSERT_GT (host, 0);
        int status = 0;
        ASSERT_EQ (waitpid (host, &status, 0), host);
        ASSERT_TRUE (endedCleanly (status)) << hostLog();
        EXPECT_TRUE (testsupport::eventually (noChildrenLeft, webKitProcessesEndWithin)) << "processes left after the host closed:" << stillRunning();
    }
    for (const auto& entry : leftovers())
        ADD_FAILURE() << "left behind: " << entry;
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    if (argc != 3)
    {
        std::cerr << "usage: editor_host_end_test <duoflect-host> <bundle.vst3>" << std::endl;
        return 2;
    }
    hostProgram = argv[1];
    pluginBundle = argv[2];
    return RUN_ALL_TESTS();
}
