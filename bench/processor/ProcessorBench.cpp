// processBlock cost per frame at 48 kHz in 512-frame blocks, against a
// trivial gain processor measured in the same run (the floor); the ratios
// are printed at the end.
#include "plugin/processor/DuoflectProcessor.h"

#include "platform/AacTransform.h"
#include "platform/sim/SimPlatform.h"
#include "shared/AudioRingFrames.h"
#include "shared/SectionOpeners.h"
#include "shared/SharedField.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <limits>
#include <map>

namespace
{
// Five benchmarks each build a processor, prepare it at sampleRate and blockFrames, and hand it to
// runBlocks, which times processBlock on one fixed noise block per iteration. The
// DuoflectProcessor cases share a World that owns the simulated platform, the environment and the
// processor. The ring cases first fill the simulated audio ring, then append one block of frames
// before every timed block. RatioReporter keeps each benchmark's CPU time per block as runs are
// reported, and main prints the per-frame figures after every run has finished.
constexpr double sampleRate = 48000.0;
constexpr int blockFrames = 512;

// The floor: what any processor costs that only applies a gain.
class GainProcessor : public juce::AudioProcessor
{
public:
    GainProcessor()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }
    const juce::String getName() const override { return "gain"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // A gain of 1.4 rather than 1 keeps applyGain doing real multiplies, because JUCE skips a gain
    // of exactly 1.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.applyGain (gain.load()); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Loaded atomically once per block by processBlock; nothing in this file changes it from 1.4.
    std::atomic<float> gain { 1.4f };
};

// The fixed seed 3 gives every benchmark the same samples, uniform in [-0.25, 0.25): nextFloat in
// [0, 1) is scaled by 0.5 and shifted down by 0.25.
juce::AudioBuffer<float> noiseBlock()
{
    juce::AudioBuffer<float> buffer (2, blockFrames);
    juce::Random random (3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockFrames; ++i)
            buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
    return buffer;
}

// beforeBlock runs inside the timed loop, so its cost counts toward each block; the processed
// buffer is refilled from the unchanged input every iteration, so changes made by the processor
// never build up across iterations.
void runBlocks (benchmark::State& state, juce::AudioProcessor& processor, const std::function<void()>& beforeBlock = {})
{
    const auto input = noiseBlock();
    juce::AudioBuffer<float> buffer (2, blockFrames);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        if (beforeBlock)
            beforeBlock();
        // Passing true lets the copy reuse the buffer's existing allocation, so no allocation
        // happens inside the timed loop.
        buffer.makeCopyOf (input, true);
        processor.processBlock (buffer, midi);
        // Marks the output as used so the compiler cannot drop the processBlock call.
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // Items are frames, not blocks: 1000 iterations report 512000 items.
    state.SetItemsProcessed (state.iterations() * blockFrames);
}

// Member order matters: sim is built before environment, which captures it, and both are built
// before processor, which takes the environment. The constructor only sets rate and block size and
// leaves prepareToPlay to each benchmark, so previewOn can set a control first.
struct World
{
    std::shared_ptr<platform::sim::SimPlatform> sim = std::make_shared<platform::sim::SimPlatform>();
    std::shared_ptr<ProcessorEnvironment> environment =
        std::make_shared<ProcessorEnvironment> (sim, [] { return platform::makeLinuxAacTransforms(); });
    DuoflectProcessor processor { environment };

    World()
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockFrames);
    }
};

void floorGain (benchmark::State& state)
{
    GainProcessor processor;
    processor.prepareToPlay (sampleRate, blockFrames);
    runBlocks (state, processor);
}

void aOnly (benchmark::State& state)
{
    World world;
    world.processor.prepareToPlay (sampleRate, blockFrames);
    runBlocks (state, world.processor);
}

// B read from a ring of `frames` (interleaved), refilled with them as the helper would.
void runFromRing (benchmark::State& state, const std::vector<float>& frames)
{
    World world;
    auto ring = shared::openAudioRing (world.sim->sections());
    world.processor.prepareToPlay (sampleRate, blockFrames);
    // Appends an empty span first, then marks frame 1 as the first valid frame before the backlog
    // is written.
    shared::appendRingFrames (*ring, std::span<const float> (frames).first (0), 48000);
    shared::storeShared (ring->firstValidFrame, uint64_t { 1 });
    // Twenty blocks of backlog, 20 × 512 = 10240 frames, about 0.21 s at 48 kHz, are in the ring
    // before the first timed block.
    for (int i = 0; i < 20; ++i)
        shared::appendRingFrames (*ring, frames, 48000);
    // The pass-through ring and the streamActive parameter are both switched on before timing
    // starts, so each timed block reads from the ring.
    world.processor.passThroughRing.setEnabled (true);
    auto& streamActive = *world.processor.parameters.getParameter ("streamActive");
    streamActive.setValueNotifyingHost (1.0f);
    // The helper's writes of the same amount of audio are part of each step.
    runBlocks (state, world.processor, [&] { shared::appendRingFrames (*ring, frames, 48000); });
}

void bFromTheRing (benchmark::State& state)
{
    // 512 interleaved stereo frames, every sample 0.1.
    runFromRing (state, std::vector<float> (blockFrames * 2, 0.1f));
}

// A ring a broken or hostile writer filled with NaN, infinities and huge values.
void bFromACorruptRing (benchmark::State& state)
{
    const float odd[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e38f, 0.1f };
    std::vector<float> frames (blockFrames * 2);
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = odd[(i / 7) % std::size (odd)];
    runFromRing (state, frames);
}

void previewOn (benchmark::State& state)
{
    World world;
    // The preview control is set before prepareToPlay; releaseResources runs after the timed loop,
    // so it is not measured.
    world.processor.setPreviewControlValue ("previewEnabled", 1.0f);
    world.processor.prepareToPlay (sampleRate, blockFrames);
    runBlocks (state, world.processor);
    world.processor.releaseResources();
}

BENCHMARK (floorGain);
BENCHMARK (aOnly);
BENCHMARK (bFromTheRing);
BENCHMARK (bFromACorruptRing);
BENCHMARK (previewOn);

// printRatios reads all five benchmark names with map::at, so a run filtered down to fewer
// benchmarks ends in std::out_of_range.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        // With repetitions, the median stands for the benchmark.
        for (const auto& run : runs)
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name == "median")
                nanosPerBlock[run.run_name.function_name] = run.GetAdjustedCPUTime();
    }

    void printRatios() const
    {
        const auto floor = nanosPerBlock.at ("floorGain");
        std::cout << "\nprocessBlock at 48 kHz, 512-frame blocks (CPU time per frame; ratio to the gain floor):\n";
        for (const auto* name : { "floorGain", "aOnly", "bFromTheRing", "bFromACorruptRing", "previewOn" })
        {
            const auto nanosPerFrame = nanosPerBlock.at (name) / blockFrames;
            // For example, 5120 ns per block is 10 ns per frame, and 10 × 48000 / 1e9 = 0.00048,
            // which is printed as 0.048% of one core.
            std::cout << "  " << name << ": " << nanosPerFrame << " ns/frame, x" << nanosPerBlock.at (name) / floor
                      << " the floor, " << 100.0 * nanosPerFrame * sampleRate / 1e9 << "% of one core in real time\n";
        }
    }

private:
    std::map<std::string, double> nanosPerBlock;
};
} // namespace

int main (int argc, char** argv)
{
    // JUCE's runtime is set up before any processor is built and stays alive until main returns,
    // after the ratios are printed.
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
