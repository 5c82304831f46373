// The latency a process-tree capture adds over the plain loopback of the
// default sink: a player starts a tone into a private server's float sink
// (PulseAudio, and PipeWire through pipewire-pulse) while both captures run
// in this process, polled every millisecond; the figure is how much later the
// tone's onset shows in the tree capture than in the sink's monitor (median of
// several starts).
//
// Also how fast the sink's clock runs: the frames its monitor delivers over
// 20 s against the steady clock, in parts per million, and how many of its
// packets were silent (marked so, or all zeros) while a tone played.
#include "platform/linux/PulseAudioEndpoints.h"
#include "platform/linux/PulseProcessLoopback.h"
#include "tests/helper/PrivatePulseServer.h"
#include "tests/helper/TreeCapture.h"
#include "tests/support/BuildPaths.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
using namespace helper::testing;
using testsupport::ChildProcess;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr float onsetLevel = 0.05f;
constexpr int starts = 7;

// Reads whatever waits; true once a sample at or above the onset level came.
bool heardOnset (platform::LoopbackCapture& capture)
{
    bool heard = false;
    for (auto size = capture.nextPacketSize(); size && *size > 0; size = capture.nextPacketSize())
    {
        const auto packet = capture.getBuffer();
        if (! packet)
            break;
        const auto* data = reinterpret_cast<const float*> (packet->data);
        if (data != nullptr && ! packet->silent)
            heard = heard || std::any_of (data, data + 2 * packet->frames, [] (float s) { return std::fabs (s) >= onsetLevel; });
        capture.releaseBuffer (packet->frames);
    }
    return heard;
}

// Milliseconds by which the tree capture hears a starting player later than
// the sink's monitor; nothing when the set-up failed.
std::optional<double> addedLatencyMs()
{
    platform::PulseAudioEndpoints audio;
    auto endpoint = audio.openDefaultRender();
    if (endpoint == nullptr)
        return std::nullopt;
    auto monitor = endpoint->startLoopback();
    ChildProcess player ({ testsupport::builtPath ("TONE_PLAYER"), "440", "0.5", "3" });
    platform::PulseProcessLoopback loopback;
    auto tree = startTreeCapture (loopback, static_cast<uint32_t> (player.processId()));
    if (monitor == nullptr || tree == nullptr)
        return std::nullopt;

    std::optional<Clock::time_point> monitorOnset, treeOnset;
    const auto deadline = Clock::now() + 5s;
    while ((! monitorOnset || ! treeOnset) && Clock::now() < deadline)
    {
        if (! monitorOnset && heardOnset (*monitor))
            monitorOnset = Clock::now();
        if (! treeOnset && heardOnset (*tree))
            treeOnset = Clock::now();
        std::this_thread::sleep_for (1ms);
    }
    if (! monitorOnset || ! treeOnset)
        return std::nullopt;
    return std::chrono::duration<double, std::milli> (*treeOnset - *monitorOnset).count();
}

void treeCaptureAddedLatency (benchmark::State& state)
{
    const auto kind = static_cast<SoundServer> (state.range (0));
    state.SetLabel (nameOf (kind));
    std::vector<double> latencies;
    for (auto _ : state)
    {
        if (! installed (kind))
            break;
        PrivateEnvironment environment;
        PulseServer server (environment, "float32le", kind);
        if (! server.waitUntilReady())
            break;
        for (int i = 0; i < starts; ++i)
            if (const auto latency = addedLatencyMs())
                latencies.push_back (*latency);
    }
    if (latencies.empty())
    {
        state.SkipWithError ("no private sound server or no onset heard");
        return;
    }
    std::sort (latencies.begin(), latencies.end());
    state.counters["median_added_ms"] = latencies[latencies.size() / 2];
    state.counters["max_added_ms"] = latencies.back();
}

struct SinkClock
{
    double ppm = 0.0;
    int silentPackets = 0;
};

// The sink's monitor drained for `seconds` while a tone plays into the sink.
std::optional<SinkClock> measureSinkClock (double seconds)
{
    ChildProcess player ({ testsupport::builtPath ("TONE_PLAYER"), "440", "0.5", std::to_string (seconds + 10.0) });
    platform::PulseAudioEndpoints audio;
    auto endpoint = audio.openDefaultRender();
    auto monitor = endpoint != nullptr ? endpoint->startLoopback() : nullptr;
    if (monitor == nullptr)
        return std::nullopt;
    // What the monitor held before the clock started is not counted.
    const auto settleUntil = Clock::now() + 2s;
    while (Clock::now() < settleUntil)
    {
        for (auto size = monitor->nextPacketSize(); size && *size > 0; size = monitor->nextPacketSize())
            if (const auto packet = monitor->getBuffer())
                monitor->releaseBuffer (packet->frames);
        std::this_thread::sleep_for (1ms);
    }
    // The rate is the slope of the frames counted against the time they came,
    // fitted over every poll, so the packets' own jitter averages out.
    SinkClock clock;
    double frames = 0.0, n = 0.0, sumT = 0.0, sumF = 0.0, sumTT = 0.0, sumTF = 0.0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (seconds));
    while (Clock::now() < end)
    {
        for (auto size = monitor->nextPacketSize(); size && *size > 0; size = monitor->nextPacketSize())
        {
            const auto packet = monitor->getBuffer();
            if (! packet)
                break;
            frames += packet->frames;
            const auto* data = reinterpret_cast<const float*> (packet->data);
            const bool silent = packet->silent || data == nullptr
                                || std::all_of (data, data + 2 * packet->frames, [] (float s) { return s == 0.0f; });
            clock.silentPackets += silent ? 1 : 0;
            monitor->releaseBuffer (packet->frames);
        }
        const double t = std::chrono::duration<double> (Clock::now() - start).count();
        n += 1.0;
        sumT += t;
        sumF += frames;
        sumTT += t * t;
        sumTF += t * frames;
        std::this_thread::sleep_for (1ms);
    }
    const double framesPerSecond = (n * sumTF - sumT * sumF) / (n * sumTT - sumT * sumT);
    clock.ppm = 1e6 * (framesPerSecond / 48000.0 - 1.0);
    return clock;
}

void sinkClockAgainstTheSteadyClock (benchmark::State& state)
{
    const auto kind = static_cast<SoundServer> (state.range (0));
    state.SetLabel (nameOf (kind));
    std::optional<SinkClock> clock;
    for (auto _ : state)
    {
        if (! installed (kind))
            break;
        PrivateEnvironment environment;
        PulseServer server (environment, "float32le", kind);
        if (server.waitUntilReady())
            clock = measureSinkClock (20.0);
    }
    if (! clock)
    {
        state.SkipWithError ("no private sound server");
        return;
    }
    state.counters["sink_ppm_fast"] = clock->ppm;
    state.counters["silent_packets"] = clock->silentPackets;
}

constexpr int64_t onPulseAudio = static_cast<int64_t> (SoundServer::pulseAudio);
constexpr int64_t onPipeWire = static_cast<int64_t> (SoundServer::pipeWire);
BENCHMARK (treeCaptureAddedLatency)->Arg (onPulseAudio)->Arg (onPipeWire)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (sinkClockAgainstTheSteadyClock)->Arg (onPulseAudio)->Arg (onPipeWire)->Iterations (1)->Unit (benchmark::kSecond);
} // namespace

BENCHMARK_MAIN();
