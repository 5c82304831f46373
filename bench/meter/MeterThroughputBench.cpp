// Seconds of stereo 48 kHz programme metered per CPU second: our full A
// metering path against libebur128 on the same packets, in the same run.
#include "bench/support/AudioThroughput.h"
#include "helper/meter/MomentaryRingStage.h"
#include "helper/meter/ReferenceMeter.h"
#include "tests/helper/meter/TestSignals.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <cstdio>

namespace
{
using meter::testing::Signal;

constexpr double rate = 48000.0;
constexpr int packet = 480;
constexpr double programmeSeconds = 30.0;

Signal& programmeAudio()
{
    // As a function-local static, the programme is generated once, on first use before any timed
    // loop, and every benchmark reads the same audio.
    static Signal audio = meter::testing::programme (rate, programmeSeconds, 42u);
    return audio;
}

const std::vector<float>& interleavedProgramme()
{
    // Two floats per frame, which is why callers take size() / 2 as the frame count.
    static std::vector<float> audio = meter::testing::interleave (programmeAudio(), 0, programmeAudio().frames());
    return audio;
}

void reportThroughput (benchmark::State& state)
{
    // Each iteration meters the whole programme once, so throughput is worked out from 30 s of
    // audio per iteration.
    bench::reportAudioThroughput (state, programmeSeconds);
}

// Display meter with spectrum, measurement meter and momentary history, as the
// processor runs them on every block.
void ourMeteringPath (benchmark::State& state)
{
    Signal& audio = programmeAudio();
    // Two meters prepared in two ways, and both are fed every packet.
    meter::ReferenceMeter display, measurement;
    display.prepare (rate);
    measurement.prepareForMeasurement (rate);
    shared::MeasurementBlock block {};
    block.running = 1;
    block.playerPlaying = 1;
    block.target = -14.0f;
    shared::MomentaryHistoryEntry slots[shared::momentaryHistorySlots] {};
    // The ring refers to these locals, so they must stay alive while the stage processes into it.
    uint64_t writeIndex = 0, resetMarker = 1;
    const shared::MomentaryHistory ring { slots, &writeIndex, &resetMarker };
    meter::MomentaryRingStage stage;
    stage.prepare (rate, ring);

    // Only its 10 ms step per packet matters here.
    double timeMs = 1.7e12;
    for (auto _ : state)
    {
        // Only whole packets are fed, and a tail under 480 frames is skipped. 30 s at 48 kHz is
        // 1,440,000 frames, exactly 3000 packets.
        for (int offset = 0; offset + packet <= audio.frames(); offset += packet)
        {
            meter::testing::PacketView view (audio, offset, packet);
            display.processBlock (view.get(), true);
            measurement.updateMeasurement (view.get(), block, true, 0.0f, 0);
            // 480 frames at 48 kHz is 10 ms, so the clock keeps pace with the audio.
            timeMs += 10.0;
            stage.process (view.data(), 2, packet, true, ring, timeMs);
        }
        // Keeps the results observable so the work behind them is not optimised away.
        benchmark::DoNotOptimize (block.integrated);
        benchmark::DoNotOptimize (writeIndex);
    }
    reportThroughput (state);
}

ebur128_state* makeLibebur128()
{
    return ebur128_init (2, static_cast<unsigned long> (rate),
                         EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK
                             | EBUR128_MODE_HISTOGRAM);
}

// libebur128 with momentary, short-term, integrated, range and true peak in
// its histogram mode, read as often as our path computes them: momentary and
// short-term every 100 ms (libebur128 sums the window's samples on each read),
// integrated, range and the packet's true peak after every packet.
void libebur128Path (benchmark::State& state)
{
    const auto& audio = interleavedProgramme();
    const size_t frames = audio.size() / 2;
    ebur128_state* meter = makeLibebur128();
    double value = 0.0, sink = 0.0;
    // 4800 frames is 100 ms at 48 kHz, which is ten packets.
    const size_t framesPerBlock = 4800;
    for (auto _ : state)
    {
        for (size_t offset = 0; offset + packet <= frames; offset += packet)
        {
            ebur128_add_frames_float (meter, audio.data() + 2 * offset, packet);
            // True after packets 10, 20 and so on: offset 4320 plus 480 gives 4800.
            if ((offset + packet) % framesPerBlock == 0)
            {
                ebur128_loudness_momentary (meter, &value);
                sink += value;
                ebur128_loudness_shortterm (meter, &value);
                sink += value;
            }
            ebur128_loudness_global (meter, &value);
            sink += value;
            ebur128_loudness_range (meter, &value);
            sink += value;
            ebur128_prev_true_peak (meter, 0, &value);
            sink += value;
        }
        benchmark::DoNotOptimize (sink);
    }
    // The state is never reset between iterations, so each pass adds another 30 s to the same
    // history, as with our path's meters.
    ebur128_destroy (&meter);
    reportThroughput (state);
}

// libebur128 taking the packets without reading anything: its floor.
void libebur128IngestOnly (benchmark::State& state)
{
    const auto& audio = interleavedProgramme();
    const size_t frames = audio.size() / 2;
    ebur128_state* meter = makeLibebur128();
    for (auto _ : state)
        for (size_t offset = 0; offset + packet <= frames; offset += packet)
            ebur128_add_frames_float (meter, audio.data() + 2 * offset, packet);
    ebur128_destroy (&meter);
    reportThroughput (state);
}

BENCHMARK (ourMeteringPath)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (libebur128Path)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (libebur128IngestOnly)->Unit (benchmark::kMillisecond)->MinTime (2.0);

} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    bench::ThroughputCollector collector;
    benchmark::RunSpecifiedBenchmarks (&collector);
    benchmark::Shutdown();

    // The keys are the function names registered by the BENCHMARK lines.
    const auto ours = collector.throughput.find ("ourMeteringPath");
    const auto reference = collector.throughput.find ("libebur128Path");
    const auto ingest = collector.throughput.find ("libebur128IngestOnly");
    // If any of the three did not report, for instance when a filter ran only some of them, no
    // summary is printed.
    if (ours == collector.throughput.end() || reference == collector.throughput.end() || ingest == collector.throughput.end())
        return 0;
    std::printf ("\nour A metering path: %.1f s of audio per CPU second\n", ours->second);
    std::printf ("libebur128 (M, S, I, LRA, true peak, histogram): %.1f s of audio per CPU second\n", reference->second);
    std::printf ("libebur128 taking packets only: %.1f s of audio per CPU second\n", ingest->second);
    // A value above 1 means our path meters more audio per CPU second than libebur128.
    std::printf ("ratio ours / libebur128: %.2f (against its ingest alone: %.2f)\n", ours->second / reference->second,
                 ours->second / ingest->second);
    return 0;
}
