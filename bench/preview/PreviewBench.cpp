// Codec preview costs: the engine at each host rate against each codec
// called bare (CPU time per second of audio, printed as a ratio), the two
// resamplers alone, and the audio thread's cost per frame with the preview on.
#include "BareCodecs.h"

#include "plugin/preview/CodecPreviewEngine.h"
#include "plugin/preview/PreviewResampler.h"
#include "plugin/preview/PreviewPresets.h"
#include "plugin/preview/StreamingPreview.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace
{
constexpr int blockFrames = 1024;
constexpr int blocksPerIteration = 47; // about one second at 48 kHz
constexpr int audioBlockFrames = 512;

const std::vector<float>& testSignal()
{
    static const std::vector<float> signal = [] {
        std::vector<float> s ((std::size_t) blockFrames * blocksPerIteration * 2);
        uint32_t state = 1;
        double low = 0.0;
        for (std::size_t i = 0; i < s.size() / 2; ++i)
        {
            state = state * 1664525u + 1013904223u;
            const double white = (double) (state >> 8) / (double) (1u << 24) * 2.0 - 1.0;
            low = 0.7 * low + 0.3 * white;
            // On 16-bit steps, so that the AAC encoder sees the same values
            // through the engine's 16-bit input as when called bare.
            s[i * 2] = std::round ((float) (0.3 * low + 0.1 * std::sin ((double) i * 0.05)) * 32768.0f) / 32768.0f;
            s[i * 2 + 1] = std::round ((float) (0.2 * low - 0.1 * std::sin ((double) i * 0.031)) * 32768.0f) / 32768.0f;
        }
        return s;
    }();
    return signal;
}

const PreviewPreset& presetOf (const benchmark::State& state) { return previewPresets[(std::size_t) state.range (0)]; }

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1e-9;
}

template <typename Body>
double cpuSecondsOf (Body&& body)
{
    const double start = threadCpuSeconds();
    body();
    return threadCpuSeconds() - start;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

constexpr double hostRates[] = { 44100.0, 48000.0, 88200.0, 96000.0 };
constexpr int hostRateCount = 4;

std::string rateCounter (double rate) { return "engine" + std::to_string ((int) rate); }

// The same audio, taken as one second at each host rate: the frames the
// engine is handed in a second of audio at that rate.
int framesPerSecondAt (double rate) { return (int) rate; }

// One second of audio through the bare codec (at 48 kHz) and through the
// engine at each host rate, in turn, so that all meet the same conditions.
void BM_Compare (benchmark::State& state)
{
    const auto& preset = presetOf (state);
    auto bare = makeBareCodec (preset.codec, preset.bitrate);
    std::vector<std::unique_ptr<CodecPreviewEngine>> engines;
    for (const double rate : hostRates)
    {
        engines.push_back (std::make_unique<CodecPreviewEngine> (platform::makeLinuxAacTransforms));
        if (! engines.back()->prepare (rate, preset.codec, preset.bitrate))
        {
            state.SkipWithError ("prepare failed");
            return;
        }
    }

    const auto& signal = testSignal();
    const int signalFrames = (int) (signal.size() / 2);
    std::vector<float> out;
    auto runEngine = [&] (CodecPreviewEngine& engine, int frames) {
        for (int done = 0; done < frames; done += blockFrames)
        {
            const int offset = done % (signalFrames - blockFrames);
            engine.process (signal.data() + offset * 2, std::min (blockFrames, frames - done), out);
            benchmark::DoNotOptimize (out.data());
        }
    };

    std::vector<double> bareTimes;
    std::vector<std::vector<double>> engineTimes (hostRateCount);
    for (auto _ : state)
    {
        bareTimes.push_back (cpuSecondsOf ([&] {
            for (int block = 0; block < blocksPerIteration; ++block)
                benchmark::DoNotOptimize (bare->process (signal.data() + block * blockFrames * 2, blockFrames));
        }));
        for (int r = 0; r < hostRateCount; ++r)
            engineTimes[(std::size_t) r].push_back (
                cpuSecondsOf ([&] { runEngine (*engines[(std::size_t) r], framesPerSecondAt (hostRates[r])); }));
    }

    // Milliseconds of CPU per second of audio, medians.
    state.counters["bare"] = median (bareTimes) * 1000.0 / (blocksPerIteration * blockFrames / 48000.0);
    for (int r = 0; r < hostRateCount; ++r)
        state.counters[rateCounter (hostRates[r])] = median (engineTimes[(std::size_t) r]) * 1000.0;
}

// Both resamplers of the engine alone (host rate to 48 kHz and back), CPU
// milliseconds per second of stereo audio at the host rate, with each kernel
// this CPU has, in turn, so that the fastest is measured against the
// portable one under the same conditions.
void BM_Resamplers (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const auto kernels = PreviewResampler::kernelsForThisCpu();
    struct Pair
    {
        PreviewResampler toCodec, fromCodec;
        std::vector<double> times;
    };
    std::vector<Pair> pairs ((std::size_t) kernels.count);
    for (int k = 0; k < kernels.count; ++k)
    {
        auto& pair = pairs[(std::size_t) k];
        pair.toCodec.setRates (rate, 48000.0);
        pair.fromCodec.setRates (48000.0, rate);
        pair.toCodec.useKernel (kernels.kernels[k]);
        pair.fromCodec.useKernel (kernels.kernels[k]);
    }
    const auto& signal = testSignal();
    const int signalFrames = (int) (signal.size() / 2);
    std::vector<float> atCodecRate, back;
    for (auto _ : state)
        for (auto& pair : pairs)
            pair.times.push_back (cpuSecondsOf ([&] {
                for (int done = 0; done < framesPerSecondAt (rate); done += blockFrames)
                {
                    const int offset = done % (signalFrames - blockFrames);
                    pair.toCodec.process (signal.data() + offset * 2, blockFrames, atCodecRate);
                    pair.fromCodec.process (atCodecRate.data(), (int) (atCodecRate.size() / 2), back);
                    benchmark::DoNotOptimize (back.data());
                }
            }));
    state.counters["ms_per_second"] = median (pairs.back().times) * 1000.0;
    state.counters["portable_ms_per_second"] = median (pairs.front().times) * 1000.0;
}

// The audio thread's side only, in real time, paced at about five times
// real time so that the worker keeps up and decoded frames are played.
// Argument: 1 preview on, 0 off, -1 nothing but the timing itself (the
// baseline: reading the thread's CPU clock twice per block).
void BM_AudioThread (benchmark::State& state)
{
    const double rate = 48000.0;
    StreamingPreview preview (platform::makeLinuxAacTransforms);
    preview.prepare (rate);
    PreviewSettings settings;
    settings.enabled = state.range (0) == 1;
    const bool timingOnly = state.range (0) < 0;
    settings.bitrate = previewPresets[6].bitrate;
    settings.codec = previewPresets[6].codec;
    settings.delayFrames = previewMonitoringDelayFrames (rate);

    const auto& signal = testSignal();
    std::vector<float> left (audioBlockFrames), right (audioBlockFrames);
    std::size_t position = 0;
    auto nextBlock = [&] {
        for (int i = 0; i < audioBlockFrames; ++i, position = (position + 1) % (signal.size() / 2))
        {
            left[(std::size_t) i] = signal[position * 2];
            right[(std::size_t) i] = signal[position * 2 + 1];
        }
    };

    // Until decoded frames flow.
    for (int frames = 0; frames < settings.delayFrames + 8192; frames += audioBlockFrames)
    {
        nextBlock();
        preview.process (left.data(), right.data(), audioBlockFrames, settings, true);
    }
    const int underrunsBefore = preview.underruns.load();

    for (auto _ : state)
    {
        nextBlock();
        const double start = threadCpuSeconds();
        if (! timingOnly)
            preview.process (left.data(), right.data(), audioBlockFrames, settings, false);
        state.SetIterationTime (threadCpuSeconds() - start);
        std::this_thread::sleep_for (std::chrono::microseconds (2000));
    }
    state.counters["underruns"] = preview.underruns.load() - underrunsBefore;
    state.counters["ready"] = preview.ready.load() ? 1 : 0;
}

void registerBenchmarks()
{
    for (int preset = 0; preset < 10; ++preset)
        benchmark::RegisterBenchmark ("Compare", BM_Compare)->Arg (preset)->Iterations (15)->Unit (benchmark::kMillisecond);
    for (const double rate : hostRates)
        if (rate != 48000.0)
            benchmark::RegisterBenchmark ("Resamplers", BM_Resamplers)->Arg ((int) rate)->Iterations (31)->Unit (benchmark::kMillisecond);
    for (int on : { 1, 0, -1 })
        benchmark::RegisterBenchmark ("AudioThread", BM_AudioThread)->Arg (on)->UseManualTime()->Iterations (3000)->Unit (benchmark::kMicrosecond);
}

// Prints the usual table, then the figures side by side.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
            results[run.benchmark_name()] = run;
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf ("\nCPU ms per second of audio, medians: the bare codec at 48 kHz, the engine at each host rate, "
                     "and the engine's ratio to the bare codec\n");
        std::printf ("%-24s %8s", "preset", "bare");
        for (const double rate : hostRates)
            std::printf (" %9.1fk %6s", rate / 1000.0, "ratio");
        std::printf ("\n");
        for (int preset = 0; preset < 10; ++preset)
        {
            const auto found = results.find ("Compare/" + std::to_string (preset) + "/iterations:15");
            if (found == results.end())
                continue;
            const auto& counters = found->second.counters;
            const double bare = counters.at ("bare").value;
            std::printf ("%-24s %8.2f", previewPresets[(std::size_t) preset].name, bare);
            for (const double rate : hostRates)
            {
                const double engine = counters.at (rateCounter (rate)).value;
                std::printf (" %10.2f %6.3f", engine, engine / bare);
            }
            std::printf ("\n");
        }
        std::printf ("\nboth resamplers, CPU ms per second of audio at the host rate: the kernel in use, the portable one, "
                     "and their ratio\n");
        for (const double rate : hostRates)
        {
            const auto found = results.find ("Resamplers/" + std::to_string ((int) rate) + "/iterations:31");
            if (found == results.end())
                continue;
            const double used = found->second.counters.at ("ms_per_second").value;
            const double portable = found->second.counters.at ("portable_ms_per_second").value;
            std::printf ("%7.1f kHz: %.3f  portable %.3f  ratio %.3f\n", rate / 1000.0, used, portable, used / portable);
        }
        const double timing = audioThreadNsPerFrame (-1);
        std::printf ("\naudio thread, ns per frame in %d-frame blocks (timing alone: %.2f)\n", audioBlockFrames, timing);
        for (int on : { 1, 0 })
        {
            const auto found = results.find (audioThreadName (on));
            if (found == results.end())
                continue;
            const double measured = audioThreadNsPerFrame (on);
            std::printf ("preview %s: %.2f measured, %.2f without the timing (underruns %g, ready %g)\n", on ? "on " : "off", measured,
                         measured - timing, found->second.counters.at ("underruns").value, found->second.counters.at ("ready").value);
        }
    }

private:
    static std::string audioThreadName (int argument) { return "AudioThread/" + std::to_string (argument) + "/iterations:3000/manual_time"; }

    double audioThreadNsPerFrame (int argument) const
    {
        const auto found = results.find (audioThreadName (argument));
        return found == results.end() ? std::nan ("") : found->second.GetAdjustedRealTime() * 1000.0 / audioBlockFrames;
    }

    std::map<std::string, Run> results;
};
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    registerBenchmarks();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
