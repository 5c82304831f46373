// The latency a process-tree capture adds over the plain loopback of the
// default sink: a player starts a tone into a private PulseAudio server's
// float sink while both captures run in this process, polled every
// millisecond; the figure is how much later the tone's onset shows in the
// tree capture than in the sink's monitor (median of several starts).
#include "platform/linux/PulseAudioEndpoints.h"
#include "platform/linux/PulseProcessLoopback.h"
#include "tests/helper/PrivatePulseServer.h"
#include "tests/support/BuildPaths.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
using namespace helper::testing;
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
    auto call = loopback.activate (static_cast<uint32_t> (player.processId()));
    if (monitor == nullptr || call.pending == nullptr)
        return std::nullopt;
    std::optional<platform::ActivationCompletion> completion;
    const auto deadline = Clock::now() + 5s;
    while (! (completion = call.pending->takeCompletion()) && Clock::now() < deadline)
        std::this_thread::sleep_for (1ms);
    uint32_t failure = 0;
    auto tree = completion && completion->client ? completion->client->start (48000, 2'000'000, failure) : nullptr;
    if (tree == nullptr)
        return std::nullopt;

    std::optional<Clock::time_point> monitorOnset, treeOnset;
    while ((! monitorOnset || ! treeOnset) && Clock::now() < deadline + 5s)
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
    std::vector<double> latencies;
    for (auto _ : state)
    {
        if (! findInPath ("pulseaudio"))
            break;
        PrivateEnvironment environment;
        PulseServer server (environment, "float32le");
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

BENCHMARK (treeCaptureAddedLatency)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
