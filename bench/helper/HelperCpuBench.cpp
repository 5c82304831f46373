// CPU use of the real helper executable, in percent of one core over 30 s:
// while it captures 48 kHz stereo from a private PulseAudio server (a tone
// playing into the default sink), and while the sink is suspended so that no
// packet arrives, with the plug-in's side of the section beating in this
// process. With --baseline_helper=<executable> (an earlier build) that one is
// measured the same way in the same run and each figure is also printed as a
// ratio to it.
#include "platform/Platform.h"
#include "shared/ReferenceMeterSection.h"
#include "shared/SectionOpeners.h"
#include "shared/SharedField.h"
#include "tests/helper/ChildProcess.h"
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

// Keeps the plug-in's heartbeat and the reference marked active while it lives.
class PlugInSide
{
public:
    explicit PlugInSide (platform::Platform& platform)
        : platform (platform),
          section (shared::createReferenceMeterSection (platform.sections(), static_cast<uint32_t> (::getpid()),
                                                        platform.clock().wholeSecondMs())),
          beater ([this] {
              while (! stopping)
              {
                  shared::storeShared (section->pluginHeartbeatMs, this->platform.clock().wholeSecondMs());
                  shared::storeShared (section->referenceActive, 1u);
                  std::this_thread::sleep_for (200ms);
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

private:
    platform::Platform& platform;
    shared::MappedSection<shared::ReferenceMeterSection> section;
    std::atomic<bool> stopping { false };
    std::thread beater;
};

std::string baselineHelper;

// The helper's CPU use over the measured time; negative when the set-up failed.
double measureHelperCpu (const std::string& executable, bool playing)
{
    if (! findInPath ("pulseaudio") || ! findInPath ("pacat"))
        return -1.0;
    PrivateEnvironment environment;
    PulseServer server (environment);
    if (! server.waitUntilReady())
        return -1.0;
    auto platform = platform::makeLinuxPlatform();
    PlugInSide plugIn (*platform);
    ChildProcess helper ({ executable });

    std::unique_ptr<ChildProcess> player;
    if (! playing && runToEnd ({ "pactl", "suspend-sink", PulseServer::sinkName, "1" }, 5s) != std::optional<int> (0))
        return -1.0;
    if (playing)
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
    if (plugIn.helperStatus() != 1u)
        return -1.0;
    const double before = processCpuSeconds (helper.processId());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for (measuredTime);
    const double used = processCpuSeconds (helper.processId()) - before;
    const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    return 100.0 * used / elapsed;
}

double idlePercent = -1.0;

// Ours, then the baseline build when one was named.
void measure (benchmark::State& state, bool playing, double& ours)
{
    double baseline = -1.0;
    for (auto _ : state)
    {
        ours = measureHelperCpu (testsupport::builtPath ("HELPER_EXECUTABLE"), playing);
        if (! baselineHelper.empty())
            baseline = measureHelperCpu (baselineHelper, playing);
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
    measure (state, false, idlePercent);
}

void helperCapturing48kStereo (benchmark::State& state)
{
    double capturing = -1.0;
    measure (state, true, capturing);
    if (idlePercent > 0.0 && capturing > 0.0)
        state.counters["ratio_to_idle"] = capturing / idlePercent;
}

BENCHMARK (helperIdleWithoutPackets)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (helperCapturing48kStereo)->Iterations (1)->Unit (benchmark::kSecond);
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
