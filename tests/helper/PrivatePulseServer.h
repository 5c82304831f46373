#pragma once

#include "tests/helper/ChildProcess.h"
#include "tests/helper/HelperLogFile.h"
#include "tests/support/EnvironmentGuard.h"
#include "tests/support/TemporaryFolder.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace helper::testing
{
using namespace std::chrono_literals;

inline std::optional<std::filesystem::path> findInPath (const std::string& program)
{
    const char* path = std::getenv ("PATH");
    std::stringstream folders (path != nullptr ? path : "");
    for (std::string folder; std::getline (folders, folder, ':');)
    {
        const auto candidate = std::filesystem::path (folder) / program;
        if (::access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

inline bool pulseInstalled()
{
    return findInPath ("pulseaudio") && findInPath ("pactl");
}

// Everything the helper and the sound server see lives in one temporary
// folder: runtime folder (sections, mutexes, the server's socket), home,
// temp folder (the helper's log) and the XDG data and config folders.
class PrivateEnvironment
{
public:
    PrivateEnvironment()
    {
        for (const char* sub : { "runtime", "home", "temp", "config", "data" })
            std::filesystem::create_directories (folder.path() / sub);
        std::filesystem::permissions (folder.path() / "runtime", std::filesystem::perms::owner_all);
        environment.set ("XDG_RUNTIME_DIR", folder.path() / "runtime");
        environment.set ("HOME", folder.path() / "home");
        environment.set ("TMPDIR", folder.path() / "temp");
        environment.set ("XDG_CONFIG_HOME", folder.path() / "config");
        environment.set ("XDG_DATA_HOME", folder.path() / "data");
        environment.set ("PULSE_SERVER", "unix:" + (folder.path() / "runtime" / "pulse" / "native").string());
    }

    std::filesystem::path path (const char* sub) const { return folder.path() / sub; }

    std::vector<std::string> helperLog() const { return helperLogMessages (folder.path() / "temp"); }

    bool logged (const std::string& message) const
    {
        const auto messages = helperLog();
        return std::find (messages.begin(), messages.end(), message) != messages.end();
    }

private:
    testsupport::TemporaryFolder folder;
    testsupport::EnvironmentGuard environment;
};

// A private PulseAudio daemon: no default script, only the native socket
// (anonymous, so no cookie is needed) and a 48 kHz stereo null sink as the
// default. Tests run as root here, and pulseaudio only warns about
// that as long as it runs per user: --system=false keeps it so. It must not
// exit on idle (--exit-idle-time=-1) nor be told to exit by a client
// (--disallow-exit); --use-pid-file=no and --disable-shm=yes keep it from
// touching anything outside the private folder. As root it would raise its
// own priority and run its sink in real time; several tests' servers side by
// side on a busy machine would then starve the test's own threads (the
// plug-in's stamps among them) for hundreds of milliseconds.
//
// With `restoreModules` it also runs the restore modules of the default
// configuration, as desktops do: among them module-stream-restore, which
// keeps each app's stream volume (in the private config folder, across
// restarts of the server) and starts the app's next stream at it.
class PulseServer
{
public:
    static constexpr char sinkName[] = "duoflect_test_sink";

    // `sampleFormat` is the null sink's, in the server's names (s16le, float32le...).
    explicit PulseServer (const PrivateEnvironment& environment, const std::string& sampleFormat = "s16le",
                          bool restoreModules = false)
    {
        const auto script = environment.path ("home") / "test.pa";
        std::ofstream (script) << "load-module module-native-protocol-unix auth-anonymous=1\n"
                               << (restoreModules ? "load-module module-device-restore\n"
                                                    "load-module module-stream-restore\n"
                                                    "load-module module-card-restore\n"
                                                  : "")
                               << "load-module module-null-sink sink_name=" << sinkName << " rate=48000 channels=2 format="
                               << sampleFormat << " sink_properties=device.description=DuoflectTestSink\n"
                               << "set-default-sink " << sinkName << "\n";
        daemon = std::make_unique<ChildProcess> (
            std::vector<std::string> { "pulseaudio", "--daemonize=no", "--system=false", "-n", "--exit-idle-time=-1",
                                       "--disallow-exit", "--use-pid-file=no", "--disable-shm=yes", "--high-priority=no", "--realtime=no", "--log-target=stderr",
                                       "-F", script.string() },
            (environment.path ("home") / "pulseaudio.log").string());
    }

    // True once a client gets an answer from the server.
    bool waitUntilReady()
    {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (runToEnd ({ "pactl", "info" }, 5s) == std::optional<int> (0))
                return true;
            if (daemon->waitForExit (0ms))
                return false;
            std::this_thread::sleep_for (100ms);
        }
        return false;
    }

    pid_t processId() const { return daemon->processId(); }

private:
    std::unique_ptr<ChildProcess> daemon;
};
} // namespace helper::testing
