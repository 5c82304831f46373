// CPU use of the real helper executable, in percent of one core over 30 s:
// while it captures 48 kHz stereo from a private PulseAudio server (a tone
// playing into the default sink), while the sink is suspended so that no
// packet arrives, and while it passes a music app (a player and its child
// process) through on a float sink, turned down and lifted, with the
// plug-in's side of the sections beating in this process. With --baseline_helper=<executable> (an earlier build) that one is
// measured the same way in the same run and each figure is also printed as a
// ratio to it. Capturing and passing through run against PulseAudio and
// against PipeWire (pipewire-pulse), each ratio within one server.
#include "platform/Platform.h"
#include "shared/ReferenceMeterSection.h"
#include "shared/SectionOpeners.h"
#include "shared/SequencedText.h"
#include "shared/SharedField.h"
#include "tests/support/ChildProcess.h"
#include "tests/helper/PrivatePulseServer.h"
#include "tests/helper/ToneSamples.h"
#include "tests/support/BuildPaths.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

namespace
{
using namespace helper::testing;
using testsupport::ChildProcess;
using testsupport::runToEnd;
using namespace std::chrono_literals;

constexpr auto measuredTime = 30s;
constexpr auto settleTime = 3s;
constexpr double toneSeconds = 40.0;

// User plus system time of a process, in seconds.
double processCpuSeconds (pid_t pid)
{
    std::ifstream in ("/proc/" + std::to_string (pid) + "/stat");
    std::string text ((std::istreambuf_iterator<char> (in)), {});
    const auto afterName = text.rfind (')');
    if (afterName == std::string::npos)
        return 0.0;
    std::istringstream fields (text.substr (afterName + 2));
    std::vector<std::string> values { std::istream_iterator<std::string> (fields), {} };
    if (values.size() < 13)
        return 0.0;
    const double ticks = std::stod (values[11]) + std::stod (values[12]);
    return ticks / static_cast<double> (::sysconf (_SC_CLK_TCK));
}

enum class Load
{
    idle,
    capturing,
    passingThrough
};

// Keeps the plug-in's heartbeat and the reference marked active while it
// lives; when it passes an app through, also wants that app and stamps B as
// playing. The player is this process's child, so no host is named.
class PlugInSide
{
public:
    PlugInSide (platform::Platform& platform, Load load)
        : platform (platform),
          section (shared::createReferenceMeterSection (
              platform.sections(), load == Load::passingThrough ? 0u : static_cast<uint32_t> (::getpid()),
              platform.clock().wholeSecondMs())),
          ring (load == Load::passingThrough ? shared::openAudioRing (platform.sections())
                                             : shared::MappedSection<shared::AudioRingSection> {}),
          beater ([this] {
              if (ring)
                  shared::writeSequencedText (ring->nameSequence, ring->referenceAppId, "duoflect_tone_player");
              while (! stopping)
              {
                  shared::storeShared (section->pluginHeartbeatMs, this->platform.clock().wholeSecondMs());
                  shared::storeShared (section->referenceActive, 1u);
                  if (ring)
                  {
                      shared::storeShared (ring->wantedStampMs, this->platform.clock().preciseMs());
                      shared::storeShared (ring->bPlayingStampMs, this->platform.clock().preciseMs());
                  }
                  std::this_thread::sleep_for (100ms);
              }
          })
    {
    }

    ~PlugInSide()
    {
        stopping = true;
        beater.join();
    }

    uint32_t helperStatus() { return shared::loadShared (section->helperStatus); }
    // The app is turned down and its capture lifted.
    bool silenced() { return ! ring || shared::loadShared (ring->firstValidFrame) != 0; }

private:
    platform::Platform& platform;
    shared::MappedSection<shared::ReferenceMeterSection> section;
    shared::MappedSection<shared::AudioRingSection> ring;
    std::atomic<bool> stopping { false };
    std::thread beater;
};

std::string baselineHelper;

// The helper's CPU use over the measured time; negative when the set-up failed.
double measureHelperCpu (const std::string& executable, Load load, SoundServer kind)
{
    if (! installed (kind) || ! findInPath ("pacat"))
        return -1.0;
    PrivateEnvironment environment;
    // PipeWire mixes in floats whatever the sink's format.
    PulseServer server (environment, load == Load::passingThrough || kind == SoundServer::pipeWire ? "float32le" : "s16le",
                        kind);
    if (! server.waitUntilReady())
        return -1.0;
    auto platform = platform::makeLinuxPlatform();
    std::unique_ptr<ChildProcess> player;
    if (load == Load::passingThrough)
        player = std::make_unique<ChildProcess> (std::vector<std::string> {
            testsupport::builtPath ("TONE_PLAYER"), "440", "0.5", std::to_string (toneSeconds), "--child", "1000", "0.25" });
    PlugInSide plugIn (*platform, load);
    ChildProcess helper ({ executable });

    if (load == Load::idle && runToEnd ({ "pactl", "suspend-sink", PulseServer::sinkName, "1" }, 5s) != std::optional<int> (0))
        return -1.0;
    if (load == Load::capturing)
    {
        const auto tone = sineFrames (48000.0, 2, static_cast<uint32_t> (toneSeconds * 48000.0), 0, 0.2);
        const auto toneFile = environment.path ("home") / "tone.raw";
        std::ofstream (toneFile, std::ios::binary)
            .write (reinterpret_cast<const char*> (tone.data()), static_cast<std::streamsize> (tone.size() * sizeof (float)));
        player = std::make_unique<ChildProcess> (std::vector<std::string> {
            "pacat", "--playback", "--raw", "--format=float32le", "--rate=48000", "--channels=2",
            std::string ("--device=") + PulseServer::sinkName, toneFile.string() });
    }

    std::this_thread::sleep_for (settleTime);
    for (int wait = 0; wait < 100 && ! plugIn.silenced(); ++wait)
        std::this_thread::sleep_for (100ms);
    if (plugIn.helperStatus() != 1u || ! plugIn.silenced())
        return -1.0;
    const double before = processCpuSeconds (helper.processId());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for (measuredTime);
    const double used = processCpuSeconds (helper.processId()) - before;
    const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    return 100.0 * used / elapsed;
}

double idlePercent = -1.0;
double capturingPercent[2] = { -1.0, -1.0 }; // by server

SoundServer serverOf (const benchmark::State& state)
{
    return static_cast<SoundServer> (state.range (0));
}

// Ours, then the baseline build when one was named.
void measure (benchmark::State& state, Load load, double& ours)
{
    double baseline = -1.0;
    const auto kind = serverOf (state);
    state.SetLabel (nameOf (kind));
    for (auto _ : state)
    {
        ours = measureHelperCpu (testsupport::builtPath ("HELPER_EXECUTABLE"), load, kind);
        if (! baselineHelper.empty())
            baseline = measureHelperCpu (baselineHelper, load, kind);
    }
    if (ours < 0.0)
        state.SkipWithError ("no private sound server or no serving helper");
    state.counters["cpu_percent_of_one_core"] = ours;
    if (baseline > 0.0)
    {
        state.counters["baseline_percent"] = baseline;
        state.counters["ratio_to_baseline"] = ours / baseline;
    }
}

void helperIdleWithoutPackets (benchmark::State& state)
{
    measure (state, Load::idle, idlePercent);
}

void helperCapturing48kStereo (benchmark::State& state)
{
    auto& capturing = capturingPercent[state.range (0)];
    measure (state, Load::capturing, capturing);
    if (serverOf (state) == SoundServer::pulseAudio && idlePercent > 0.0 && capturing > 0.0)
        state.counters["ratio_to_idle"] = capturing / idlePercent;
}

void helperPassingAnAppThrough (benchmark::State& state)
{
    double passing = -1.0;
    measure (state, Load::passingThrough, passing);
    const double capturing = capturingPercent[state.range (0)];
    if (capturing > 0.0 && passing > 0.0)
        state.counters["ratio_to_capturing"] = passing / capturing;
}

constexpr int64_t onPulseAudio = static_cast<int64_t> (SoundServer::pulseAudio);
constexpr int64_t onPipeWire = static_cast<int64_t> (SoundServer::pipeWire);
// Suspending the sink is how the idle case stops the packets: PulseAudio only.
BENCHMARK (helperIdleWithoutPackets)->Arg (onPulseAudio)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (helperCapturing48kStereo)->Arg (onPulseAudio)->Arg (onPipeWire)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (helperPassingAnAppThrough)->Arg (onPulseAudio)->Arg (onPipeWire)->Iterations (1)->Unit (benchmark::kSecond);
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    const std::string flag = "--baseline_helper=";
    for (int i = 1; i < argc; ++i)
        if (std::string (argv[i]).rfind (flag, 0) == 0)
            baselineHelper = std::string (argv[i]).substr (flag.size());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
