// What reading the helper's mix of an app's two monitors costs per second of
// audio when the reader is seconds behind, as after a stall of the helper,
// against reading in step (10 ms unread at each read), in the same run. A
// ratio near 1 means a reader that fell behind catches up as fast as it reads
// in step; one that grows with the backlog never catches up on a busy machine.
#include "bench/support/AudioThroughput.h"
#include "platform/linux/MonitorMix.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
constexpr uint32_t rate = 48000;
constexpr uint32_t packet = 480;
constexpr uint32_t capacity = 20 * rate; // the helper's: twice ten seconds of room
constexpr uint32_t packetsPerIteration = 100;

// One second of reading with `behind` frames unread: each packet adds 10 ms
// to both sources and reads 10 ms.
void readBehind (benchmark::State& state, uint32_t behind)
{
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
    bench::reportAudioThroughput (state, static_cast<double> (packetsPerIteration * packet) / rate);
}

void readInStep (benchmark::State& state)
{
    readBehind (state, 0);
}

void readSixSecondsBehind (benchmark::State& state)
{
    readBehind (state, 6 * rate);
}

BENCHMARK (readInStep)->Unit (benchmark::kMicrosecond);
BENCHMARK (readSixSecondsBehind)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    bench::ThroughputCollector collector;
    benchmark::RunSpecifiedBenchmarks (&collector);
    benchmark::Shutdown();
    const auto inStep = collector.throughput.find ("readInStep");
    const auto behind = collector.throughput.find ("readSixSecondsBehind");
    if (inStep == collector.throughput.end() || behind == collector.throughput.end())
        return 0;
    std::printf ("\nin step: %.0f s of audio per CPU second; 6 s behind: %.0f; ratio behind / in step: %.2f\n",
                 inStep->second, behind->second, behind->second / inStep->second);
    return 0;
}
