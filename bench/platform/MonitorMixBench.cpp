// What reading the helper's mix of an app's two monitors costs per second of
// audio when the reader is seconds behind, as after a stall of the helper,
// against reading in step (10 ms unread at each read), in the same run. A
// ratio near 1 means a reader that fell behind catches up as fast as it reads
// in step; one that grows with the backlog never catches up on a busy machine.
#include "platform/linux/MonitorMix.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t rate = 48000;
constexpr uint32_t packet = 480;
constexpr uint32_t capacity = 20 * rate; // the helper's: twice ten seconds of room
constexpr uint32_t packetsPerIteration = 100;

// One second of reading with `behindMs` unread: each packet adds 10 ms to
// both sources and reads 10 ms.
void readBehind (benchmark::State& state)
{
    const auto behind = static_cast<uint32_t> (state.range (0)) * rate / 1000;
    const std::vector<float> frames (2 * static_cast<std::size_t> (std::max (behind, packet)), 0.25f);
    platform::MonitorMix mix (capacity, rate / 2, 250, rate);
    mix.addSource (1, 0);
    mix.addSource (2, 0);
    mix.add (1, frames.data(), behind);
    mix.add (2, frames.data(), behind);
    float sum = 0.0f;
    for (auto _ : state)
        for (uint32_t i = 0; i < packetsPerIteration; ++i)
        {
            mix.add (1, frames.data(), packet);
            mix.add (2, frames.data(), packet);
            mix.noteStalls (0);
            sum += mix.ready()[0];
            mix.consume (packet);
        }
    benchmark::DoNotOptimize (sum);
    state.counters["audio_s_per_cpu_s"]
        = benchmark::Counter (static_cast<double> (state.iterations()) * packetsPerIteration * packet / rate,
                              benchmark::Counter::kIsRate);
}

BENCHMARK (readBehind)->Arg (0)->Arg (6000)->Unit (benchmark::kMicrosecond);

class ThroughputCollector : public benchmark::ConsoleReporter
{
public:
    std::map<int64_t, double> throughput; // by milliseconds behind

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
        {
            const auto counter = run.counters.find ("audio_s_per_cpu_s");
            if (counter != run.counters.end() && run.run_type == Run::RT_Iteration)
                throughput[std::stoll (run.run_name.args)] = counter->second.value;
        }
    }
};
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    ThroughputCollector collector;
    benchmark::RunSpecifiedBenchmarks (&collector);
    benchmark::Shutdown();
    if (! collector.throughput.contains (0) || ! collector.throughput.contains (6000))
        return 0;
    std::printf ("\nin step: %.0f s of audio per CPU second; 6 s behind: %.0f; ratio behind / in step: %.2f\n",
                 collector.throughput[0], collector.throughput[6000], collector.throughput[6000] / collector.throughput[0]);
    return 0;
}
