#include "platform/linux/LinuxDesktop.h"

#include "platform/linux/FileDescriptor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

extern char** environ;

namespace platform
{
namespace
{
constexpr intptr_t opened = 42;
constexpr intptr_t noAssociation = 31;
constexpr intptr_t fileNotFound = 2;
constexpr auto openerWait = std::chrono::seconds (5);

// Only the link forms the music-app control builds, in printable ASCII.
bool isOpenableLink (const std::string& link)
{
    constexpr std::array schemes { "spotify:track:", "music://", "tidal://track/", "https://" };
    const bool knownScheme = std::any_of (schemes.begin(), schemes.end(), [&] (const char* s) { return link.starts_with (s); });
    const bool printable = std::all_of (link.begin(), link.end(), [] (char c) { return c > 0x20 && c < 0x7F; });
    return knownScheme && printable;
}

// The first executable named `program` in PATH.
std::optional<std::string> findInPath (const std::string& program)
{
    const char* path = std::getenv ("PATH");
    std::string_view folders = path != nullptr ? path : "";
    while (! folders.empty())
    {
        const auto end = std::min (folders.find (':'), folders.size());
        const auto folder = folders.substr (0, end);
        folders.remove_prefix (std::min (end + 1, folders.size()));
        if (folder.empty())
            continue;
        auto candidate = std::string (folder) + "/" + program;
        if (::access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// Runs in a child of the host, so it calls only what is safe after fork in a
// threaded process. It starts the opener as its own child, with SIGCHLD at its
// default so that it can wait for it, and reports 1 (opened) or 0 into the pipe.
[[noreturn]] void runGoBetween (const char* program, char* const argv[], int verdictOut)
{
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigaction (SIGCHLD, &defaultAction, nullptr);
    sigset_t none;
    ::sigemptyset (&none);
    ::sigprocmask (SIG_SETMASK, &none, nullptr);

    const pid_t opener = ::fork();
    if (opener == 0)
    {
        const int nothing = ::open ("/dev/null", O_RDWR);
        ::dup2 (nothing, STDIN_FILENO);
        ::dup2 (nothing, STDOUT_FILENO);
        ::dup2 (nothing, STDERR_FILENO);
        ::execve (program, argv, environ);
        ::_exit (127);
    }
    int status = 0;
    pid_t waited = -1;
    if (opener > 0)
        while ((waited = ::waitpid (opener, &status, 0)) < 0 && errno == EINTR)
            continue;
    const char verdict = waited == opener && WIFEXITED (status) && WEXITSTATUS (status) == 0 ? 1 : 0;
    [[maybe_unused]] const auto written = ::write (verdictOut, &verdict, 1);
    ::_exit (0);
}

// Waits a while for the go-between's verdict; an opener still running after
// that has handed the link on.
intptr_t verdictFrom (int verdictIn)
{
    pollfd ready { verdictIn, POLLIN, 0 };
    const auto deadline = std::chrono::steady_clock::now() + openerWait;
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return opened;
        const int result = ::poll (&ready, 1, static_cast<int> (left.count()));
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            return result == 0 ? opened : noAssociation;
        char verdict = 0;
        return ::read (verdictIn, &verdict, 1) == 1 && verdict == 1 ? opened : noAssociation;
    }
}
} // namespace

// The opener's verdict comes through a go-between of our own rather than
// from waiting for the opener: a host that ignores SIGCHLD, or reaps every
// child itself, leaves nothing to wait for.
intptr_t openWithXdgOpen (const std::string& link)
{
    const auto program = findInPath ("xdg-open");
    if (! program)
        return fileNotFound;
    std::string programName = "xdg-open";
    std::string argument = link;
    char* argv[] = { programName.data(), argument.data(), nullptr };

    int verdictPipe[2];
    if (::pipe2 (verdictPipe, O_CLOEXEC) != 0)
        return noAssociation;
    const linux_impl::FileDescriptor verdictIn (verdictPipe[0]);
    const pid_t goBetween = ::fork();
    if (goBetween == 0)
        runGoBetween (program->c_str(), argv, verdictPipe[1]);
    ::close (verdictPipe[1]);
    if (goBetween < 0)
        return noAssociation;
    const auto verdict = verdictFrom (verdictIn.get());
    // Ours to reap unless the host reaps it; it ends with the opener.
    std::thread ([goBetween] { ::waitpid (goBetween, nullptr, 0); }).detach();
    return verdict;
}

std::vector<WindowId> LinuxDesktop::topLevelWindows()
{
    const auto all = sessions.allSessions();
    std::vector<WindowId> windows;
    if (all.failed())
        return windows;
    std::vector<RaisablePlayer> listed;
    for (const auto& session : all.value)
    {
        auto& player = static_cast<MprisSession&> (*session);
        const auto raisable = player.canRaise();
        const auto appId = player.sourceAppUserModelId();
        if (! raisable.failed() && raisable.value && ! appId.failed())
            listed.push_back ({ player.name(), appId.value });
    }

    // A player keeps its window while it is listed; one that left the bus
    // (or can no longer raise itself) is forgotten.
    const std::scoped_lock hold (lock);
    std::map<std::string, WindowId> stillListed;
    std::map<WindowId, RaisablePlayer> listedPlayers;
    for (auto& player : listed)
    {
        const auto known = windowOfBusName.find (player.busName);
        const WindowId window = known != windowOfBusName.end() ? known->second : nextWindow++;
        stillListed.emplace (player.busName, window);
        listedPlayers.insert_or_assign (window, std::move (player));
        windows.push_back (window);
    }
    windowOfBusName = std::move (stillListed);
    players = std::move (listedPlayers);
    return windows;
}

std::optional<LinuxDesktop::RaisablePlayer> LinuxDesktop::playerOf (WindowId window)
{
    const std::scoped_lock hold (lock);
    if (const auto found = players.find (window); found != players.end())
        return found->second;
    return std::nullopt;
}

bool LinuxDesktop::isWindow (WindowId window)
{
    return playerOf (window).has_value();
}

std::string LinuxDesktop::windowProgramPath (WindowId window)
{
    const auto player = playerOf (window);
    return player ? player->appId : std::string();
}

uint32_t LinuxDesktop::currentProcessId()
{
    return static_cast<uint32_t> (getpid());
}

uint32_t LinuxDesktop::currentThreadId()
{
    return static_cast<uint32_t> (syscall (SYS_gettid));
}

bool LinuxDesktop::setForeground (WindowId window)
{
    const auto player = playerOf (window);
    if (! player)
        return false;
    const auto raised = sessions.sessionNamed (player->busName).raise();
    return ! raised.failed() && raised.value;
}

intptr_t LinuxDesktop::shellOpen (const std::string& link, ShowCommand)
{
    return isOpenableLink (link) ? openWithXdgOpen (link) : noAssociation;
}
} // namespace platform
