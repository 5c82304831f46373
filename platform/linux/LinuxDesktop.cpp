#include "platform/linux/LinuxDesktop.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

// Waits a while for the opener's verdict; one still running has handed the
// link on, and is reaped in the background.
intptr_t verdictOf (pid_t child)
{
    const auto deadline = std::chrono::steady_clock::now() + openerWait;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline)
    {
        const auto done = waitpid (child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED (status) && WEXITSTATUS (status) == 0 ? opened : noAssociation;
        if (done < 0)
            return noAssociation;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    std::thread ([child] { waitpid (child, nullptr, 0); }).detach();
    return opened;
}
} // namespace

intptr_t openWithXdgOpen (const std::string& link)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = "xdg-open";
    std::string argument = link;
    char* argv[] = { program.data(), argument.data(), nullptr };
    pid_t child = 0;
    const auto result = posix_spawnp (&child, "xdg-open", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy (&actions);
    if (result != 0)
        return fileNotFound;
    return verdictOf (child);
}

std::vector<WindowId> LinuxDesktop::topLevelWindows()
{
    const auto all = sessions.allSessions();
    std::vector<WindowId> windows;
    if (all.failed())
        return windows;
    for (const auto& session : all.value)
    {
        auto& player = static_cast<MprisSession&> (*session);
        const auto raisable = player.canRaise();
        const auto appId = player.sourceAppUserModelId();
        if (raisable.failed() || ! raisable.value || appId.failed())
            continue;
        const std::scoped_lock hold (lock);
        auto [entry, isNew] = windowOfBusName.try_emplace (player.name(), nextWindow);
        if (isNew)
            ++nextWindow;
        players[entry->second] = { player.name(), appId.value };
        windows.push_back (entry->second);
    }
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
    const auto raised = MprisSession (sessions.bus(), player->busName).raise();
    return ! raised.failed() && raised.value;
}

intptr_t LinuxDesktop::shellOpen (const std::string& link, ShowCommand)
{
    return isOpenableLink (link) ? openWithXdgOpen (link) : noAssociation;
}
} // namespace platform
