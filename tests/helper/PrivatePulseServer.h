#pragma once

#include "platform/AudioSessions.h"
#include "tests/support/ChildProcess.h"
#include "tests/helper/HelperLogFile.h"
#include "tests/support/EnvironmentGuard.h"
#include "tests/support/Eventually.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace helper::testing
{
using namespace std::chrono_literals;

// The sessions of a listing the server answered; none when it was too busy
// to answer in time, which a caller waiting for sessions to appear rides out.
inline platform::AudioSessionList answeredSessions (platform::AudioSessions& sessions)
{
    return sessions.renderSessions().value_or (platform::AudioSessionList {});
}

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

// The sound servers a Linux desktop runs: PulseAudio itself, or PipeWire
// with WirePlumber and its PulseAudio server, which our code talks to.
enum class SoundServer
{
    pulseAudio,
    pipeWire,
};

inline const char* nameOf (SoundServer kind)
{
    return kind == SoundServer::pulseAudio ? "PulseAudio" : "PipeWire";
}

inline bool installed (SoundServer kind)
{
    if (kind == SoundServer::pulseAudio)
        return pulseInstalled();
    return findInPath ("pipewire") && findInPath ("wireplumber") && findInPath ("pipewire-pulse") && findInPath ("pactl")
           && findInPath ("dbus-daemon");
}

// For parameterised suites: the server's name as the case name.
struct SoundServerName
{
    std::string operator() (const ::testing::TestParamInfo<SoundServer>& info) const { return nameOf (info.param); }
};

// Everything the helper and the sound server see lives in one temporary
// folder: runtime folder (sections, mutexes, the server's socket), home,
// temp folder (the helper's log) and the XDG data and config folders.
class PrivateEnvironment
{
public:
    PrivateEnvironment()
    {
        for (const char* sub : { "runtime", "home", "temp", "config", "data", "state" })
            std::filesystem::create_directories (folder.path() / sub);
        std::filesystem::permissions (folder.path() / "runtime", std::filesystem::perms::owner_all);
        environment.set ("XDG_RUNTIME_DIR", folder.path() / "runtime");
        environment.set ("HOME", folder.path() / "home");
        environment.set ("TMPDIR", folder.path() / "temp");
        environment.set ("XDG_CONFIG_HOME", folder.path() / "config");
        environment.set ("XDG_DATA_HOME", folder.path() / "data");
        environment.set ("XDG_STATE_HOME", folder.path() / "state");
        environment.set ("PIPEWIRE_RUNTIME_DIR", folder.path() / "runtime");
        environment.unset ("PIPEWIRE_REMOTE");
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

// A private sound server whose default output is a 48 kHz stereo null sink
// named `sinkName`, reached through the PulseAudio socket in the private
// runtime folder.
//
// PulseAudio: no default script, only the native socket (anonymous, so no
// cookie is needed) and the null sink. Tests run as root here, and pulseaudio
// only warns about that as long as it runs per user: --system=false keeps it
// so. It must not exit on idle (--exit-idle-time=-1) nor be told to exit by a
// client (--disallow-exit); --use-pid-file=no and --disable-shm=yes keep it
// from touching anything outside the private folder. As root it would raise
// its own priority and run its sink in real time; several tests' servers side
// by side on a busy machine would then starve the test's own threads (the
// plug-in's stamps among them) for hundreds of milliseconds.
//
// With `restoreModules` PulseAudio also runs the restore modules of the
// default configuration, as desktops do: among them module-stream-restore,
// which keeps each app's stream volume (in the private config folder, across
// restarts of the server) and starts the app's next stream at it.
//
// PipeWire: Debian's own configuration, as a desktop runs it: `pipewire`,
// the session manager `wireplumber` (on a private session bus, which it
// needs; its restore-stream keeps app volumes as a desktop's does) and
// `pipewire-pulse`; the null sink is loaded through the PulseAudio protocol
// and made the default, which WirePlumber then applies. Its processes raise
// their own priorities as a desktop's do through RTKit: the threads that run
// the graph in real time, the others at nice -11 (as root here, without RTKit,
// at real-time priority 88 rather than RTKit's 20: above the tests' threads
// either way). Unlike PulseAudio's sink, the graph's threads only copy a
// block per stream each cycle, so they starve none of the tests' threads and
// stay as a desktop has them. Even so, a busy machine now and then leaves
// every server on its cores a cycle or more late at once (84 ms seen); the
// graph then starts the next cycle before the late one is done, as a
// desktop's does, and a capture of an app's streams can be disturbed there.
class PulseServer
{
public:
    static constexpr char sinkName[] = "duoflect_test_sink";

    // `sampleFormat` is the null sink's, in the server's names (s16le, float32le...).
    explicit PulseServer (const PrivateEnvironment& environment, const std::string& sampleFormat = "s16le",
                          SoundServer kindToRun = SoundServer::pulseAudio, bool restoreModules = false)
        : kind (kindToRun), format (sampleFormat), logFolder (environment.path ("home")),
          wirePlumberState (environment.path ("state") / "wireplumber" / "restore-stream")
    {
        if (kind == SoundServer::pulseAudio)
            startPulseAudio (environment, restoreModules);
        else
            startPipeWire (environment);
    }

    ~PulseServer()
    {
        // The pulse server first, the graph last, as a session ends.
        for (auto daemon = daemons.rbegin(); daemon != daemons.rend(); ++daemon)
            daemon->process.reset();
    }

    // True once a client gets an answer from the server and the null sink is
    // its default output; otherwise the servers' logs go to the test's output.
    bool waitUntilReady()
    {
        if (becameReady())
            return true;
        for (const auto& daemon : daemons)
            std::fprintf (stderr, "--- %s (%s)\n%s\n", daemon.name.c_str(),
                          daemon.process->waitForExit (0ms) ? "ended" : "running", logOf (daemon).c_str());
        return false;
    }

    // The process that speaks the PulseAudio protocol.
    pid_t processId() const { return daemons.back().process->processId(); }

    // The stream volumes WirePlumber's restore-stream has written to its
    // state file, by its key for the stream: the overall volume times the
    // loudest channel's. It writes a second after the last change, and a
    // server stopped before then starts again with what it wrote before.
    std::map<std::string, float> volumesWirePlumberStored() const
    {
        std::map<std::string, float> volumes;
        std::ifstream file (wirePlumberState);
        for (std::string line; std::getline (file, line);)
        {
            const auto equals = line.find ('=');
            const auto field = line.rfind (':', equals);
            if (equals == std::string::npos || field == std::string::npos)
                continue;
            const auto name = line.substr (field + 1, equals - field - 1);
            if (name != "volume" && name != "channelVolumes")
                continue;
            auto& volume = volumes.try_emplace (line.substr (0, field), 1.0f).first->second;
            volume *= loudestOf (line.substr (equals + 1));
        }
        return volumes;
    }

private:
    struct Daemon
    {
        std::string name;
        std::unique_ptr<testsupport::ChildProcess> process;
    };

    bool becameReady()
    {
        const auto answers = [&] {
            if (anyDaemonEnded())
                return true;
            return testsupport::runToEnd ({ "pactl", "info" }, 5s) == std::optional<int> (0);
        };
        if (! testsupport::eventually (answers, 15s) || anyDaemonEnded())
            return false;
        if (kind == SoundServer::pipeWire && ! addNullSink())
            return false;
        // PipeWire names a new sink a moment after loading it, and WirePlumber
        // applies the default a moment after it is asked.
        return testsupport::eventually (
            [&] {
                if (kind == SoundServer::pipeWire
                    && testsupport::runToEnd ({ "pactl", "set-default-sink", sinkName }, 10s) != std::optional<int> (0))
                    return false;
                return defaultSink() == sinkName;
            },
            15s);
    }

    // "0.5", or one value per channel: "0.5;0.7;".
    static float loudestOf (const std::string& values)
    {
        std::stringstream list (values);
        std::vector<float> parsed;
        for (std::string value; std::getline (list, value, ';');)
            parsed.push_back (std::strtof (value.c_str(), nullptr));
        return parsed.empty() ? 1.0f : *std::max_element (parsed.begin(), parsed.end());
    }

    std::filesystem::path logPath (const std::string& name) const { return logFolder / (name + ".log"); }

    std::string logOf (const Daemon& daemon) const
    {
        std::ifstream file (logPath (daemon.name));
        std::string text ((std::istreambuf_iterator<char> (file)), {});
        return text.size() > 4000 ? text.substr (text.size() - 4000) : text;
    }

    void startPulseAudio (const PrivateEnvironment& environment, bool restoreModules)
    {
        const auto script = environment.path ("home") / "test.pa";
        std::ofstream (script) << "load-module module-native-protocol-unix auth-anonymous=1\n"
                               << (restoreModules ? "load-module module-device-restore\n"
                                                    "load-module module-stream-restore\n"
                                                    "load-module module-card-restore\n"
                                                  : "")
                               << "load-module " << nullSinkModule() << "\n"
                               << "set-default-sink " << sinkName << "\n";
        start ({ "pulseaudio", "--daemonize=no", "--system=false", "-n", "--exit-idle-time=-1", "--disallow-exit",
                 "--use-pid-file=no", "--disable-shm=yes", "--high-priority=no", "--realtime=no", "--log-target=stderr",
                 "-F", script.string() });
    }

    void startPipeWire (const PrivateEnvironment& environment)
    {
        bus = std::make_unique<PrivateSessionBus>();
        start ({ "pipewire" });
        // The session manager and the pulse server connect to the graph's socket.
        testsupport::eventually (
            [&] { return anyDaemonEnded() || std::filesystem::exists (environment.path ("runtime") / "pipewire-0"); }, 15s);
        start ({ "wireplumber" });
        start ({ "pipewire-pulse" });
    }

    bool addNullSink()
    {
        std::vector<std::string> load { "pactl", "load-module" };
        std::stringstream words (nullSinkModule());
        for (std::string word; words >> word;)
            load.push_back (word);
        return testsupport::runToEnd (load, 10s) == std::optional<int> (0);
    }

    std::string nullSinkModule() const
    {
        return std::string ("module-null-sink sink_name=") + sinkName + " rate=48000 channels=2 format=" + format
               + " sink_properties=device.description=DuoflectTestSink";
    }

    std::string defaultSink() const
    {
        const auto answer = logFolder / "default-sink.txt";
        std::filesystem::remove (answer);
        if (testsupport::ChildProcess ({ "pactl", "get-default-sink" }, answer.string()).waitForExit (5s) != std::optional<int> (0))
            return {};
        std::string name;
        std::ifstream (answer) >> name;
        return name;
    }

    void start (const std::vector<std::string>& command)
    {
        daemons.push_back ({ command.front(), std::make_unique<testsupport::ChildProcess> (command, logPath (command.front()).string()) });
    }

    bool anyDaemonEnded()
    {
        return std::any_of (daemons.begin(), daemons.end(),
                            [] (auto& daemon) { return daemon.process->waitForExit (0ms).has_value(); });
    }

    SoundServer kind;
    std::string format;
    std::filesystem::path logFolder;
    std::filesystem::path wirePlumberState;
    std::unique_ptr<PrivateSessionBus> bus;
    std::vector<Daemon> daemons;
};
// Writes 48 kHz stereo float samples to `rawFile` and answers the command
// that plays them into the test sink.
inline std::vector<std::string> playIntoTestSink (const std::filesystem::path& rawFile, const std::vector<float>& samples)
{
    std::ofstream (rawFile, std::ios::binary)
        .write (reinterpret_cast<const char*> (samples.data()), static_cast<std::streamsize> (samples.size() * sizeof (float)));
    return { "pacat", "--playback", "--raw", "--format=float32le", "--rate=48000", "--channels=2",
             std::string ("--device=") + PulseServer::sinkName, rawFile.string() };
}
} // namespace helper::testing
