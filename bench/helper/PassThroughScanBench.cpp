// What the pass-through's process scan costs beside one plain iteration of
// the helper's loop, measured in the same run: the pass-through step of an
// iteration with nothing due is the baseline; a scan (snapshot, the host's
// tree, the reference app and its tree) runs once a second, a turn-down pass
// over the audio sessions every 100 ms while the app is silenced. The loop
// runs about 125 times a second, so a scan's share per iteration is its cost
// divided by 125.
#include "helper/HelperLog.h"
#include "helper/PassThrough.h"
#include "helper/ReferenceProcess.h"
#include "helper/TurnedDownSessions.h"
#include "platform/linux/LinuxProcesses.h"
#include "platform/sim/SimPlatform.h"
#include "shared/SectionOpeners.h"
#include "shared/SequencedText.h"
#include "shared/SharedField.h"
#include "tests/support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int processCount = 400; // a busy desktop
constexpr int appProcesses = 12;  // a browser-based music app and its helpers
constexpr uint32_t hostPid = 4321;
constexpr uint32_t appPid = 5000;

// A process table like a desktop's: services and background programs under a
// few launchers, the host under the desktop, the app with its children.
struct DesktopWorld
{
    DesktopWorld()
    {
        sim.folders().set (platform::KnownFolder::temp, files.path());
        sim.folders().set (platform::KnownFolder::localAppData, files.path());
        const int64_t t0 = sim.clock().preciseMs() - 3'600'000;
        std::vector<platform::ProcessEntry> table { { 4, 0, "System", t0 },
                                                    { 700, 4, "services.exe", t0 + 10 },
                                                    { 2000, 4, "explorer.exe", t0 + 20 },
                                                    { hostPid, 2000, "Live.exe", t0 + 5000 },
                                                    { appPid, 2000, "Spotify.exe", t0 + 6000 } };
        for (uint32_t i = 1; i < appProcesses; ++i)
            table.push_back ({ appPid + i, appPid, "Spotify.exe", t0 + 6000 + i });
        for (uint32_t i = 0; table.size() < processCount; ++i)
            table.push_back ({ 10000 + i, i % 3 == 0 ? 700u : 2000u, "background-" + std::to_string (i) + ".exe",
                               t0 + 100 + i });
        sim.processes().setProcesses (table);
        for (uint32_t i = 0; i < 30; ++i)
            sim.appAudio().addSession (i < 4 ? appPid + i : 10000 + i, "session-" + std::to_string (i), 0.1f);
    }

    testsupport::TemporaryFolder files;
    platform::sim::SimPlatform sim;
};

// Baseline: the pass-through step of a loop iteration with no scan due and
// no packet waiting, while the app is captured.
void passThroughStepWithNothingDue (benchmark::State& state)
{
    DesktopWorld world;
    auto& sim = world.sim;
    helper::HelperLog log (sim);
    helper::LoopbackState loopback { true, 48000.0, { 2, 32, true } };
    helper::ReferenceMeterClient meterClient (sim, log, loopback);
    auto section = shared::createReferenceMeterSection (sim.sections(), hostPid, sim.clock().wholeSecondMs());
    auto ring = shared::openAudioRing (sim.sections());
    shared::writeSequencedText (ring->nameSequence, ring->referenceAppId, "spotify");
    helper::PassThrough passThrough (sim, log, meterClient);
    passThrough.startUp (true);
    meterClient.tick (sim.clock().wholeSecondMs());
    shared::storeShared (ring->wantedStampMs, sim.clock().preciseMs());
    passThrough.tick (48000.0);
    if (! passThrough.capturing())
        state.SkipWithError ("the app was not captured");
    for (auto _ : state)
        passThrough.tick (48000.0);
}

// One scan as the step runs it once a second.
template <typename Snapshot>
void runScan (benchmark::State& state, Snapshot takeSnapshot, platform::Processes& processes, uint32_t host,
              std::string_view name)
{
    std::size_t found = 0;
    for (auto _ : state)
    {
        const auto snapshot = takeSnapshot();
        const auto excluded = helper::collectProcessTree (helper::findHostRoot (host, snapshot, processes), snapshot);
        const uint32_t pid = helper::findReferenceProcess (name, snapshot, excluded, processes);
        const auto tree = helper::collectProcessTree (pid, snapshot);
        found = tree.size();
        benchmark::DoNotOptimize (found);
    }
    state.counters["tree"] = static_cast<double> (found);
}

void scanOfADesktop (benchmark::State& state)
{
    DesktopWorld world;
    runScan (state, [&] { return world.sim.processes().list(); }, world.sim.processes(), hostPid, "spotify");
    state.counters["processes"] = processCount;
}

// The same scan on this machine's real process table (/proc).
void scanOfThisMachine (benchmark::State& state)
{
    platform::LinuxProcesses processes;
    const auto self = processes.currentProcessId();
    runScan (state, [&] { return processes.list(); }, processes, self, "init");
    state.counters["processes"] = static_cast<double> (processes.list().size());
}

// The turn-down pass while silenced: a session walk over 30 sessions, four of
// them the app's (after the first pass they are only checked).
void turnDownPassOverSessions (benchmark::State& state)
{
    DesktopWorld world;
    helper::HelperLog log (world.sim);
    helper::TurnedDownSessions sessions (world.sim, log);
    const auto snapshot = world.sim.processes().list();
    const auto tree = helper::collectProcessTree (appPid, snapshot);
    sessions.applyTurnDown (tree, snapshot);
    for (auto _ : state)
        sessions.applyTurnDown (tree, snapshot);
    sessions.restoreAll();
}

BENCHMARK (passThroughStepWithNothingDue);
BENCHMARK (scanOfADesktop)->Unit (benchmark::kMicrosecond);
BENCHMARK (scanOfThisMachine)->Unit (benchmark::kMicrosecond);
BENCHMARK (turnDownPassOverSessions)->Unit (benchmark::kMicrosecond);

// Prints each cost as a ratio to the baseline, and its share of every loop
// iteration at its own rate.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
            costs[run.benchmark_name()] = run.GetAdjustedCPUTime() * timeUnitSeconds (run.time_unit);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double baseline = costs["passThroughStepWithNothingDue"];
        if (baseline <= 0.0)
            return;
        const struct { const char* name; double perSecond; } rows[] {
            { "scanOfADesktop", 1.0 }, { "scanOfThisMachine", 1.0 }, { "turnDownPassOverSessions", 10.0 } };
        std::printf ("\nbaseline: the pass-through step of one loop iteration with nothing due, %.3f us\n",
                     baseline * 1e6);
        for (const auto& row : rows)
        {
            const double cost = costs[row.name];
            std::printf ("%-26s %10.1f x the baseline; averaged over the ~125 iterations a second: %.2f x\n", row.name,
                         cost / baseline, cost * row.perSecond / 125.0 / baseline);
        }
    }

private:
    static double timeUnitSeconds (benchmark::TimeUnit unit)
    {
        switch (unit)
        {
            case benchmark::kNanosecond: return 1e-9;
            case benchmark::kMicrosecond: return 1e-6;
            case benchmark::kMillisecond: return 1e-3;
            case benchmark::kSecond: return 1.0;
        }
        return 1e-9;
    }

    std::map<std::string, double> costs;
};
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
