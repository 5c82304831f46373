#include "platform/linux/LinuxProcesses.h"

#include "platform/FlagStartedProgram.h"
#include "platform/linux/MprisSessions.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <mutex>
#include <limits>
#include <climits>
#include <span>
#include <string_view>
#include <optional>
#include <system_error>
#include <thread>

extern char** environ;

namespace platform
{
namespace
{
struct ProcStat
{
    std::string command;
    uint32_t parentProcessId = 0;
    uint64_t startTicksSinceBoot = 0;
};

template <typename Number>
std::optional<Number> parseWholeNumber (std::string_view text)
{
    Number value {};
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars (text.data(), end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

// The start of a small file under the folder `folder`; a process's files in
// /proc are read by name relative to the one open /proc folder.
std::optional<std::string_view> readStart (int folder, const char* name, std::span<char> buffer)
{
    const int descriptor = ::openat (folder, name, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    ssize_t length = 0;
    while ((length = ::read (descriptor, buffer.data(), buffer.size())) < 0 && errno == EINTR)
    {
    }
    ::close (descriptor);
    if (length <= 0)
        return std::nullopt;
    return std::string_view (buffer.data(), static_cast<std::size_t> (length));
}

// /proc/<pid>/stat: "pid (command) state ppid ..." where the command may hold
// spaces and parentheses, so the fields are counted from its last ')'.
std::optional<ProcStat> parseProcStat (std::string_view text)
{
    const auto open = text.find ('(');
    const auto close = text.rfind (')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    std::optional<uint32_t> parent;
    std::optional<uint64_t> startTicks;
    // Field 3 (state) is the first after the command; ppid is 4, starttime 22.
    std::size_t at = close + 1;
    for (int number = 3; number <= 22; ++number)
    {
        at = text.find_first_not_of (' ', at);
        if (at == std::string_view::npos)
            break;
        const auto end = std::min (text.find_first_of (" \n", at), text.size());
        const auto field = text.substr (at, end - at);
        if (number == 4)
            parent = parseWholeNumber<uint32_t> (field);
        else if (number == 22)
            startTicks = parseWholeNumber<uint64_t> (field);
        at = end;
    }
    if (! parent || ! startTicks)
        return std::nullopt;
    return ProcStat { std::string (text.substr (open + 1, close - open - 1)), *parent, *startTicks };
}

// The boot time does not change while the system runs.
std::optional<int64_t> bootTimeSeconds()
{
    static const std::optional<int64_t> seconds = [] () -> std::optional<int64_t> {
        std::ifstream stream ("/proc/stat");
        std::string key;
        while (stream >> key)
        {
            if (key == "btime")
            {
                int64_t value = 0;
                if (stream >> value)
                    return value;
                return std::nullopt;
            }
            stream.ignore (std::numeric_limits<std::streamsize>::max(), '\n');
        }
        return std::nullopt;
    }();
    return seconds;
}

std::string executableName (int proc, const std::string& processFolder, const std::string& command)
{
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat (proc, (processFolder + "/exe").c_str(), target, sizeof (target));
    if (length <= 0)
        return command;
    std::string_view path (target, static_cast<std::size_t> (length));
    // The program's file was replaced or removed while it runs.
    constexpr std::string_view deletedSuffix = " (deleted)";
    if (path.ends_with (deletedSuffix))
        path.remove_suffix (deletedSuffix.size());
    const auto name = path.substr (path.rfind ('/') + 1);
    return name.empty() ? command : std::string (name);
}

std::optional<ProcessEntry> readProcess (int proc, const std::string& processFolder, uint32_t processId,
                                         std::optional<int64_t> bootSeconds, long ticksPerSecond)
{
    std::array<char, 1024> buffer;
    const auto statText = readStart (proc, (processFolder + "/stat").c_str(), buffer);
    if (! statText)
        return std::nullopt;
    const auto stat = parseProcStat (*statText);
    if (! stat)
        return std::nullopt;
    ProcessEntry entry;
    entry.processId = processId;
    entry.parentProcessId = stat->parentProcessId;
    entry.executableName = executableName (proc, processFolder, stat->command);
    if (bootSeconds && ticksPerSecond > 0)
        entry.startTimeMs = *bootSeconds * 1000
                          + static_cast<int64_t> (stat->startTicksSinceBoot * 1000 / static_cast<uint64_t> (ticksPerSecond));
    return entry;
}

// A reaper thread waits for each started program; that thread's code lives in
// this module, so the module must stay loaded even when a host unloads the
// plug-in that carries it while the program still runs.
void keepThisModuleLoaded()
{
    static std::once_flag once;
    std::call_once (once, [] {
        Dl_info info {};
        if (::dladdr (reinterpret_cast<void*> (&keepThisModuleLoaded), &info) != 0 && info.dli_fname != nullptr)
            ::dlopen (info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    });
}

void reapWhenEnded (pid_t child, const std::shared_ptr<std::atomic<bool>>& running)
{
    keepThisModuleLoaded();
    try
    {
        std::thread ([child, running] {
            int status = 0;
            while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
            {
            }
            running->store (false);
        }).detach();
    }
    catch (const std::system_error&)
    {
        // Untracked: report it ended, so that a later start is not held back
        // for ever; a second copy of a single-instance program exits by itself.
        running->store (false);
    }
}

// Standard input, output and error of the child go to /dev/null; it starts in
// a session of its own with default signal handling, so it is not tied to the
// starting process's terminal or signal settings.
class SpawnSettings
{
public:
    SpawnSettings()
    {
        ::posix_spawn_file_actions_init (&actions);
        ::posix_spawnattr_init (&attributes);
        ready = ::posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0
             && ::posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0
             && ::posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0
             && setDefaultSignals();
    }

    ~SpawnSettings()
    {
        ::posix_spawn_file_actions_destroy (&actions);
        ::posix_spawnattr_destroy (&attributes);
    }

    SpawnSettings (const SpawnSettings&) = delete;
    SpawnSettings& operator= (const SpawnSettings&) = delete;

    bool ready = false;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

private:
    bool setDefaultSignals()
    {
        sigset_t none, all;
        ::sigemptyset (&none);
        ::sigfillset (&all);
        return ::posix_spawnattr_setsigmask (&attributes, &none) == 0
            && ::posix_spawnattr_setsigdefault (&attributes, &all) == 0
            && ::posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID) == 0;
    }
};
} // namespace

// Read through descriptors relative to one open /proc: a scan runs every
// 100 ms while an app is turned down.
std::vector<ProcessEntry> LinuxProcesses::list()
{
    std::vector<ProcessEntry> processes;
    const auto bootSeconds = bootTimeSeconds();
    const long ticksPerSecond = ::sysconf (_SC_CLK_TCK);

    DIR* folder = ::opendir ("/proc");
    if (folder == nullptr)
        return processes;
    const int proc = ::dirfd (folder);
    while (const dirent* item = ::readdir (folder))
    {
        const auto processId = parseWholeNumber<uint32_t> (item->d_name);
        if (! processId)
            continue;
        // A process may end while it is read; it is then left out.
        if (auto entry = readProcess (proc, item->d_name, *processId, bootSeconds, ticksPerSecond))
            processes.push_back (std::move (*entry));
    }
    ::closedir (folder);
    return processes;
}

bool LinuxProcesses::isLauncher (std::string_view lowerCaseProgram)
{
    static constexpr std::array<std::string_view, 66> launchers {
        // init and the user's service manager, D-Bus activation
        "init", "systemd", "dbus-daemon", "dbus-broker", "dbus-broker-launch",
        // desktop shells, sessions and their launchers
        "gnome-shell", "gnome-session-binary", "gnome-session", "gnome-flashback", "plasmashell", "ksmserver",
        "kwin_x11", "kwin_wayland", "krunner", "startplasma-x11", "startplasma-wayland", "plasma_session",
        "xfce4-session", "xfce4-panel", "xfdesktop", "xfce4-appfinder", "lxsession", "lxpanel", "lxqt-session",
        "lxqt-panel", "mate-session", "mate-panel", "cinnamon", "cinnamon-session", "cinnamon-session-binary",
        "budgie-panel", "budgie-wm", "sway", "i3", "openbox", "xinit", "gdm-x-session", "gdm-wayland-session",
        "rofi", "wofi",
        // command shells
        "sh", "ash", "bash", "dash", "zsh", "fish", "ksh", "mksh", "tcsh", "csh",
        // terminals, terminal servers and logins
        "gnome-terminal-server", "kgx", "konsole", "xfce4-terminal", "mate-terminal", "lxterminal", "qterminal",
        "tilix", "terminator", "xterm", "alacritty", "kitty", "foot", "tmux", "sshd", "login"
    };
    // The kernel's own name of a process is cut to 15 characters; it stands in
    // where the program's path cannot be read.
    constexpr std::size_t kernelNameLength = 15;
    return std::any_of (launchers.begin(), launchers.end(), [&] (std::string_view launcher) {
        return launcher == lowerCaseProgram
            || (lowerCaseProgram.size() == kernelNameLength && launcher.starts_with (lowerCaseProgram));
    });
}

std::vector<std::string> LinuxProcesses::programNamesOfApp (std::string_view lowerCaseAppId)
{
    return mprisProgramNames (lowerCaseAppId);
}

uint32_t LinuxProcesses::currentProcessId()
{
    return static_cast<uint32_t> (::getpid());
}

std::unique_ptr<StartedProgram> LinuxProcesses::startProgram (const std::filesystem::path& program)
{
    return startProgramWithArguments (program.string(), {});
}

std::unique_ptr<StartedProgram> startProgramWithArguments (const std::string& program,
                                                           const std::vector<std::string>& arguments)
{
    SpawnSettings settings;
    if (! settings.ready)
        return nullptr;

    std::vector<std::string> texts { program };
    texts.insert (texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back (text.data());
    argv.push_back (nullptr);

    pid_t child = 0;
    // posix_spawnp searches PATH only for a name without a slash.
    if (::posix_spawnp (&child, program.c_str(), &settings.actions, &settings.attributes, argv.data(), environ) != 0)
        return nullptr;

    auto running = std::make_shared<std::atomic<bool>> (true);
    reapWhenEnded (child, running);
    return std::make_unique<FlagStartedProgram> (std::move (running));
}
} // namespace platform
