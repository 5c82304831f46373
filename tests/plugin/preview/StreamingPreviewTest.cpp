#include "PreviewHarness.h"

#include <gtest/gtest.h>

#include "platform/ThreadTimes.h"

#include <sched.h>
#include <sys/resource.h>

#include <cstring>
#include <functional>
#include <thread>

using namespace platform;

namespace
{
struct PresetAtRate
{
    int preset;
    double rate;
};

[[maybe_unused]] std::ostream& operator<< (std::ostream& stream, const PresetAtRate& c)
{
    return stream << "preset " << c.preset << " at " << c.rate << " Hz";
}

std::string caseName (const ::testing::TestParamInfo<PresetAtRate>& info)
{
    return "preset" + std::to_string (info.param.preset) + "_" + std::to_string ((int) info.param.rate);
}

std::vector<PresetAtRate> everyCodecPresetAtEveryRate()
{
    std::vector<PresetAtRate> cases;
    for (int preset = 0; preset < 10; ++preset)
        for (double rate : { 44100.0, 48000.0, 96000.0 })
            cases.push_back ({ preset, rate });
    return cases;
}

class CodecPresets : public ::testing::TestWithParam<PresetAtRate>
{
};
} // namespace

// Offline, after the monitoring delay, the output is the input through the
// codec, lined up with the input delayed by exactly the delay, at its level.
TEST_P (CodecPresets, OutputLinesUpWithTheDelayedInputAtItsLevel)
{
    const auto [preset, rate] = GetParam();
    PreviewHarness harness (rate, makeLinuxAacTransforms);
    harness.usePreset (preset);
    const int delay = harness.settings.delayFrames;
    const int frames = delay + (int) rate;
    harness.render (makeTestSignal ((int) rate * 2, rate), frames, 512, true);

    EXPECT_EQ (harness.preview.underruns.load(), 0);
    EXPECT_EQ (harness.preview.error.load(), 0);
    EXPECT_TRUE (harness.preview.ready.load());
    EXPECT_GT (harness.preview.peakDb.load(), -30.0f);

    // From 100 ms after the first decoded frame: the fade-in is over.
    const int from = delay + (int) (rate * 0.1);
    const int count = frames - from;
    const float* out = harness.outputs.data() + (std::size_t) from * 2;
    const float* delayedIn = harness.inputs.data() + (std::size_t) (from - delay) * 2;
    for (int channel : { 0, 1 })
    {
        EXPECT_EQ (correlationPeakLag (out, delayedIn, count, channel, 64), 0) << "channel " << channel;
        const double levelDb = 20.0 * std::log10 (rms (out, count, channel) / rms (delayedIn, count, channel));
        EXPECT_NEAR (levelDb, 0.0, 1.0) << "channel " << channel;
    }

    // The decoded signal really is the codec's, not the dry copy.
    double difference = 0.0;
    for (int i = 0; i < count * 2; ++i)
        difference = std::max (difference, (double) std::abs (out[i] - delayedIn[i]));
    EXPECT_GT (difference, 1e-4);
}

INSTANTIATE_TEST_SUITE_P (EveryRate, CodecPresets, ::testing::ValuesIn (everyCodecPresetAtEveryRate()), caseName);

TEST (StreamingPreview, OfflineRenderingIsDeterministic)
{
    for (int preset : { 1, 5, 8 })
    {
        std::vector<float> first;
        for (int run = 0; run < 2; ++run)
        {
            PreviewHarness harness (44100.0, makeLinuxAacTransforms);
            harness.usePreset (preset);
            harness.render (makeTestSignal (44100, 44100.0), 12288 + 22050, 441, true);
            EXPECT_EQ (harness.preview.underruns.load(), 0) << preset;
            if (run == 0)
                first = harness.outputs;
            else
                EXPECT_EQ (std::memcmp (first.data(), harness.outputs.data(), first.size() * sizeof (float)), 0) << preset;
        }
    }
}

TEST (StreamingPreview, AnUnsupportedRateHasNoWorkerAndPassesTheSignal)
{
    PreviewHarness harness (44100.5, makeLinuxAacTransforms);
    EXPECT_FALSE (harness.preview.hasWorker());
    harness.usePreset (6);
    harness.settings.delayFrames = 12288;
    harness.render (makeTestSignal (4096, 44100.0), 4096, 256, false);
    EXPECT_EQ (harness.outputs, harness.inputs);
}

TEST (StreamingPreview, WhileInactiveTheSignalPassesUndelayed)
{
    PreviewHarness harness (48000.0, makeLinuxAacTransforms);
    ASSERT_TRUE (harness.preview.hasWorker());
    harness.render (makeTestSignal (4096, 48000.0), 4096, 256, false);
    EXPECT_EQ (harness.outputs, harness.inputs);
    EXPECT_FALSE (harness.preview.ready.load());
}

TEST (StreamingPreview, ReleaseClearsTheStatusButKeepsTheReadings)
{
    PreviewHarness harness (48000.0, makeLinuxAacTransforms);
    harness.usePreset (6);
    harness.render (makeTestSignal (48000, 48000.0), 12288 + 4800, 480, true);
    ASSERT_TRUE (harness.preview.ready.load());
    harness.preview.release();
    EXPECT_FALSE (harness.preview.hasWorker());
    EXPECT_FALSE (harness.preview.ready.load());
    EXPECT_EQ (harness.preview.peakDb.load(), -100.0f);
    EXPECT_GT (harness.preview.cpu.load(), 0.0f); // the last reading stays
}

//==============================================================================
// With the fake codec: lossless apart from the 16-bit step, no delay of its own.

namespace
{
struct FakeFixture : ::testing::Test
{
    std::shared_ptr<FakeCodecScript> script = std::make_shared<FakeCodecScript>();
    TestLatch gate;

    std::unique_ptr<PreviewHarness> harness;

    // The worker may wait at the gate: open it before the harness joins it.
    ~FakeFixture() override { gate.open(); }

    void makeHarness (double rate)
    {
        harness = std::make_unique<PreviewHarness> (rate, fakeAacFactory (script));
        harness->useFakeCodec();
    }

    static std::vector<float> constant (float value) { return std::vector<float> (2048, value); }

    // The share of the decoded signal in `out`, where dry = 0.5 and wet = 0.25.
    static double wetShare (float out) { return (0.5 - out) / 0.25; }

    // Output frames [from, to) are the dry input of 12288 frames (the 48 kHz
    // monitoring delay) before.
    ::testing::AssertionResult playsTheDelayedDryInput (int from, int to) const
    {
        for (int frame = from; frame < to; ++frame)
            if (harness->out (frame) != harness->in (frame - 12288))
                return ::testing::AssertionFailure() << "output frame " << frame << " is " << harness->out (frame)
                                                     << ", the delayed input " << harness->in (frame - 12288);
        return ::testing::AssertionSuccess();
    }
};
} // namespace

TEST_F (FakeFixture, TheMixFadesInAndOutWithA20msTimeConstant)
{
    script->decoderGain = 0.5f;
    makeHarness (48000.0);
    harness->render (constant (0.5f), 12288 + 960 + 1000, 64, true);

    // The first 12288 frames are silence: nothing older is in the dry ring.
    EXPECT_EQ (harness->out (12287), 0.0f);
    EXPECT_NEAR (wetShare (harness->out (12288)), 1.0 - std::exp (-1.0 / 960.0), 1e-5);
    // One time constant after the first decoded frame: about 63%, not faded in.
    EXPECT_NEAR (wetShare (harness->out (12288 + 959)), 1.0 - std::exp (-1.0), 1e-3);
    EXPECT_EQ (harness->preview.underruns.load(), 0);

    // The lossless preset keeps the codec generation and only fades out.
    const int before = harness->framesRendered();
    const double share = wetShare (harness->out (before - 1));
    harness->settings.original = true;
    harness->render (constant (0.5f), 960, 64, true);
    EXPECT_NEAR (wetShare (harness->out (before + 959)), share * std::exp (-1.0), 1e-3);
    EXPECT_TRUE (harness->preview.ready.load());
    EXPECT_EQ (harness->preview.underruns.load(), 0);
}

TEST_F (FakeFixture, SwitchingOffPlaysTheUndelayedInputAtOnce)
{
    makeHarness (48000.0);
    const auto signal = makeTestSignal (30000, 48000.0);
    harness->render (signal, 20000, 500, true);
    harness->settings.enabled = false;
    harness->render (signal, 1000, 500, true);
    for (int frame = 20000; frame < 21000; ++frame)
        ASSERT_EQ (harness->out (frame), harness->in (frame)) << frame;
}

TEST_F (FakeFixture, ACodecChangePlaysTheDelayedDrySignalUntilTheNewCodecArrives)
{
    makeHarness (48000.0);
    const auto signal = makeTestSignal (60000, 48000.0);
    harness->render (signal, 20000, 500, true);
    harness->settings.bitrate = 160000;
    harness->render (signal, 12288 + 2000, 500, true);

    ASSERT_TRUE (playsTheDelayedDryInput (20000, 20000 + 12288));
    EXPECT_EQ (harness->preview.underruns.load(), 0);
    EXPECT_TRUE (harness->preview.ready.load());
    EXPECT_NE (harness->out (20000 + 12288 + 1999), harness->in (20000 + 1999)); // decoded again
}

TEST_F (FakeFixture, TheDelayIsClampedTo1To24576Frames)
{
    struct Case
    {
        int asked, played;
    };
    for (const auto c : { Case { 30000, 24576 }, Case { 0, 1 }, Case { -5, 1 }, Case { 100, 100 } })
    {
        makeHarness (96000.0);
        harness->settings.delayFrames = c.asked;
        std::vector<float> impulse (60000 * 2, 0.0f);
        impulse[2000 * 2] = impulse[2000 * 2 + 1] = 0.5f;
        // In real time: short delays leave the codec no time, so the delayed
        // dry signal plays, at the same place.
        harness->render (impulse, 2000 + 24576 + 10, 1000, false);
        int peak = -1;
        for (int frame = 0; frame < harness->framesRendered(); ++frame)
            if (std::abs (harness->out (frame)) > 0.25f)
                peak = frame;
        EXPECT_EQ (peak, 2000 + c.played) << c.asked;
    }
}

//==============================================================================
// Failures

TEST_F (FakeFixture, ACodecThatFailsToPreparePlaysTheDelayedDrySignal)
{
    script->createEncoderResult = kREGDB_E_CLASSNOTREG;
    makeHarness (48000.0);
    const auto signal = makeTestSignal (30000, 48000.0);
    harness->render (signal, 12288 + 5 * 1024, 1024, true);

    EXPECT_EQ (harness->preview.error.load(), kREGDB_E_CLASSNOTREG);
    EXPECT_EQ (harness->preview.underruns.load(), 5);
    EXPECT_FALSE (harness->preview.ready.load());
    ASSERT_TRUE (playsTheDelayedDryInput (12288, harness->framesRendered()));
}

TEST_F (FakeFixture, OfflineWaitsAtMostASecondPerBlockForAWorkerThatNeverAnswers)
{
    script->gate = &gate;
    makeHarness (48000.0);
    const auto signal = makeTestSignal (30000, 48000.0);
    harness->render (signal, 12288 + 2 * 1024, 1024, true);

    EXPECT_EQ (harness->preview.underruns.load(), 2);
    EXPECT_EQ (harness->preview.error.load(), 0);
    EXPECT_FALSE (harness->preview.ready.load());
    ASSERT_TRUE (playsTheDelayedDryInput (12288, harness->framesRendered()));
}

// A codec that works steadily but needs more than a second for what one
// offline block waits for (its latency probe, then the blocks up to the
// block's last frame), as on a machine whose other work takes the cores: the
// block waits as long as the codec keeps finishing steps, and nothing plays dry.
TEST_F (FakeFixture, OfflineWaitsForASlowWorkerAsLongAsItKeepsFinishingSteps)
{
    script->workPerInput = std::chrono::milliseconds (50);
    makeHarness (48000.0);
    // The second host block needs the 24 probe blocks and 12 codec blocks.
    harness->render (makeTestSignal (24576, 48000.0), 2 * 12288, 12288, true);

    EXPECT_EQ (harness->preview.underruns.load(), 0);
    EXPECT_EQ (harness->preview.error.load(), 0);
    EXPECT_TRUE (harness->preview.ready.load());
    ASSERT_FALSE (playsTheDelayedDryInput (12288, 2 * 12288));
}

namespace
{
// Threads that keep one core of this process busy until `over` holds or they
// are stopped. A thread that moves itself onto that core at the lowest
// priority then gets only a sliver of it, as on a machine whose other work
// takes the cores.
class OneCoreHog
{
public:
    OneCoreHog (int threads, std::function<bool()> over)
    {
        for (int i = 0; i < threads; ++i)
            spinners.emplace_back ([this, over] {
                pinToTheCore();
                while (! stopped.load() && ! over())
                {
                }
            });
    }

    ~OneCoreHog() { stop(); }

    void stop()
    {
        stopped = true;
        for (auto& spinner : spinners)
            if (spinner.joinable())
                spinner.join();
    }

    // On the thread to be kept waiting; false when the system refused.
    bool moveTheCallingThreadBehind() const
    {
        return pinToTheCore() && setpriority (PRIO_PROCESS, (id_t) currentThreadId(), 19) == 0;
    }

private:
    static int lastAllowedCore()
    {
        cpu_set_t allowed;
        CPU_ZERO (&allowed);
        sched_getaffinity (0, sizeof allowed, &allowed);
        int last = 0;
        for (int core = 0; core < CPU_SETSIZE; ++core)
            if (CPU_ISSET (core, &allowed))
                last = core;
        return last;
    }

    bool pinToTheCore() const
    {
        cpu_set_t only;
        CPU_ZERO (&only);
        CPU_SET (core, &only);
        return sched_setaffinity (0, sizeof only, &only) == 0;
    }

    const int core = lastAllowedCore();
    std::atomic<bool> stopped { false };
    std::vector<std::thread> spinners;
};
} // namespace

// The worker gets a sliver of a busy core, and the latency probe's first
// block lasts until the machine has kept it waiting for a CPU for one and a
// half seconds: that long without a finished step, none of it the worker's
// fault. The render waits, and nothing plays dry.
TEST_F (FakeFixture, OfflineWaitsForAWorkerTheMachineKeepsOffTheCpu)
{
    // Until the second encoder input call has begun, the first being over.
    OneCoreHog hog (3, [this] { return script->encoderInputs.load() > 1; });
    std::atomic<int64_t> workerId { 0 };
    std::atomic<bool> workerMoved { false };
    script->onWorkerThread = [&] {
        workerId = currentThreadId();
        workerMoved = hog.moveTheCallingThreadBehind();
    };
    script->keptWaitingInput = 0;
    script->keptWaitingFor = std::chrono::milliseconds (1500);
    makeHarness (48000.0);
    harness->render (makeTestSignal (24576, 48000.0), 2 * 12288, 12288, true);

    ASSERT_TRUE (eventually ([this] { return script->encoderInputs.load() > 1; }));
    ThreadTimes worker;
    ASSERT_TRUE (readThreadTimes (workerId.load(), worker));
    hog.stop();
    ASSERT_TRUE (workerMoved.load());
    ASSERT_GT (worker.waitingForCpuNanos, 1500000000) << "the worker was not kept waiting for a CPU";

    EXPECT_EQ (harness->preview.underruns.load(), 0);
    EXPECT_EQ (harness->preview.error.load(), 0);
    EXPECT_TRUE (harness->preview.ready.load());
    ASSERT_FALSE (playsTheDelayedDryInput (12288, 2 * 12288));
}

TEST_F (FakeFixture, AStalledWorkerFillsTheInputRingAndRecovers)
{
    script->gate = &gate;
    makeHarness (48000.0);
    const auto signal = makeTestSignal (30000, 48000.0);

    harness->render (signal, 128 * 1024, 1024, false);
    EXPECT_EQ (harness->preview.error.load(), 0);
    EXPECT_EQ (harness->preview.underruns.load(), 128 - 12);

    // The 129th block finds the ring full: dropped, and a new generation.
    harness->render (signal, 1024, 1024, false);
    EXPECT_EQ (harness->preview.error.load(), kPreviewInputRingFull);
    EXPECT_EQ (harness->preview.underruns.load(), 129 - 12);

    // Every further block is dropped too; no underrun is counted while each
    // drop starts the generation afresh.
    harness->render (signal, 20 * 1024, 1024, false);
    EXPECT_EQ (harness->preview.error.load(), kPreviewInputRingFull);
    EXPECT_EQ (harness->preview.underruns.load(), 129 - 12);
    ASSERT_TRUE (playsTheDelayedDryInput (12288, harness->framesRendered()));

    // Once the worker runs again and has caught up with its backlog, a new
    // setting brings the codec back.
    gate.open();
    harness->settings.bitrate = 160000;
    for (int block = 0; block < 5000 && ! harness->preview.ready.load(); ++block)
    {
        harness->render (signal, 1024, 1024, true);
        std::this_thread::sleep_for (std::chrono::milliseconds (1)); // the host's pace
    }
    ASSERT_TRUE (harness->preview.ready.load());
    const int underruns = harness->preview.underruns.load();
    harness->render (signal, 8 * 1024, 1024, true);
    EXPECT_EQ (harness->preview.error.load(), 0);
    EXPECT_EQ (harness->preview.underruns.load(), underruns);
    EXPECT_TRUE (harness->preview.ready.load());
}

TEST_F (FakeFixture, AFullOutputRingStopsTheGenerationUntilTheNext)
{
    script->outputRepeat = 4; // the codec gives four frames for each one in
    makeHarness (48000.0);
    const auto signal = makeTestSignal (30000, 48000.0);
    // 80 blocks decode to over 300000 frames: more than the output ring holds
    // even when the audio thread takes a frame for every frame it renders, so
    // the ring fills however the two threads are scheduled.
    harness->render (signal, 80 * 1024, 1024, false);
    ASSERT_TRUE (eventually ([&] { return harness->preview.error.load() == kPreviewOutputRingFull; }));

    harness->render (signal, 4 * 1024, 1024, false);
    EXPECT_EQ (harness->preview.error.load(), kPreviewOutputRingFull);
    EXPECT_FALSE (harness->preview.ready.load());

    script->outputRepeat = 1;
    harness->settings.bitrate = 96000;
    harness->render (signal, 12288 + 4 * 1024, 1024, true);
    EXPECT_EQ (harness->preview.error.load(), 0);
    EXPECT_TRUE (harness->preview.ready.load());
}

TEST_F (FakeFixture, AFailedCodecStepHoldsItsCodeUntilANewGeneration)
{
    const int probeInputs = 24;
    script->failInputFrom = probeInputs + 5;
    script->inputFailure = (int32_t) 0xC00D6D63u;
    makeHarness (48000.0);
    const auto signal = makeTestSignal (60000, 48000.0);
    harness->render (signal, 12288 + 8 * 1024, 1024, true);

    EXPECT_EQ (harness->preview.error.load(), (int32_t) 0xC00D6D63u);
    // Blocks 0 to 4 were decoded; from block 5 on only the dry signal plays.
    EXPECT_NE (harness->out (12288 + 5 * 1024 - 1), harness->in (5 * 1024 - 1));
    ASSERT_TRUE (playsTheDelayedDryInput (12288 + 5 * 1024, harness->framesRendered()));
    EXPECT_EQ (harness->preview.underruns.load(), 3);

    script->failInputFrom = -1;
    harness->settings.codec = 0;
    harness->settings.bitrate = 192000;
    harness->render (signal, 12288 + 4 * 1024, 1024, true);
    EXPECT_EQ (harness->preview.error.load(), 0);
    EXPECT_TRUE (harness->preview.ready.load());
}
