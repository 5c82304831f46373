/*
 * Tests the loudness-centre natives. These are the command entry that resets, pauses, runs or
 * retargets the measurement of A and of B, the readout built from one measurement block, the
 * momentary-history reader, the auto-match read and the gain match. A's block lives in the
 * processor and B's in the mapped section, which outlives each processor. For that reason the
 * command test resets B's target itself and compares counters as differences. Blocks are filled by
 * hand against a fixed clock time, so freshness and the reset echo can be set case by case.
 */
#include "plugin/editor/LoudnessCentreNatives.h"

#include "tests/plugin/editor/AnswerKeys.h"
#include "tests/plugin/editor/NativesWorld.h"

#include <limits>

namespace
{
class LoudnessCentreNativesTest : public NativesWorld
{
public:
    shared::MeasurementBlock& a() { return processor->aMeasurement; }
    // B's block is the measurement inside the mapped section, so tests map the section before
    // touching b().
    shared::MeasurementBlock& b() { return section().measurement; }
};

struct SideAfter
{
    uint32_t resetDelta;
    bool running;
    float target;
};

struct CommandCase
{
    const char* name;
    juce::Array<juce::var> arguments;
    bool runningBefore;
    SideAfter a, b;
    // How far the section's integrated-reset request counter moves; only resets that reach B move
    // it.
    uint32_t integratedRequestDelta;
};

TEST_F (LoudnessCentreNativesTest, CommandsReachTheSidesTheyName)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // A reset also sets its side running. A side other than "a" or "b", whether "A" or "x",
    // applies to both sides. Targets clamp to -36..-5 and change both sides whatever side is
    // named, moving each reset counter once. "loud" lands at -5 just as 0 does, while nan, the
    // text "nan" or no value leave everything as it was.
    const CommandCase cases[] = {
        { "reset a", args ({ "reset", {}, "a" }), false, { 1, true, -14 }, { 0, false, -14 }, 0 },
        { "reset b", args ({ "reset", {}, "b" }), false, { 0, false, -14 }, { 1, true, -14 }, 1 },
        { "reset both", args ({ "reset" }), false, { 1, true, -14 }, { 1, true, -14 }, 1 },
        { "reset, side in capitals", args ({ "reset", {}, "A" }), false, { 1, true, -14 }, { 1, true, -14 }, 1 },
        { "pause an unknown side: both", args ({ "running", false, "x" }), true, { 0, false, -14 }, { 0, false, -14 }, 0 },
        { "run a", args ({ "running", true, "a" }), false, { 0, true, -14 }, { 0, false, -14 }, 0 },
        { "pause b", args ({ "running", false, "b" }), true, { 0, true, -14 }, { 0, false, -14 }, 0 },
        { "running without a value", args ({ "running" }), true, { 0, true, -14 }, { 0, true, -14 }, 0 },
        { "target below the range", args ({ "target", -40 }), true, { 1, true, -36 }, { 1, true, -36 }, 0 },
        { "target above the range", args ({ "target", 0 }), true, { 1, true, -5 }, { 1, true, -5 }, 0 },
        { "target as text", args ({ "target", "-20" }), true, { 1, true, -20 }, { 1, true, -20 }, 0 },
        { "target that is no number", args ({ "target", "loud" }), true, { 1, true, -5 }, { 1, true, -5 }, 0 },
        { "target, side ignored", args ({ "target", -23.5, "a" }), true, { 1, true, -23.5f }, { 1, true, -23.5f }, 0 },
        { "target huge", args ({ "target", 1e300 }), true, { 1, true, -5 }, { 1, true, -5 }, 0 },
        { "target without a value", args ({ "target" }), true, { 0, true, -14 }, { 0, true, -14 }, 0 },
        { "target nan as text", args ({ "target", "nan" }), true, { 0, true, -14 }, { 0, true, -14 }, 0 },
        { "target nan", args ({ "target", nan }), true, { 0, true, -14 }, { 0, true, -14 }, 0 },
        { "read only", args ({ "status", 1, "a" }), true, { 0, true, -14 }, { 0, true, -14 }, 0 },
        { "no arguments", {}, true, { 0, true, -14 }, { 0, true, -14 }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor = world.makeProcessor();
        helperView.reset();
        mapSection();
        // Both sides start in the same running state, so each case sees only the change its own
        // command makes.
        shared::exchangeShared (a().running, uint8_t { c.runningBefore });
        shared::exchangeShared (b().running, uint8_t { c.runningBefore });
        shared::exchangeShared (b().target, -14.0f); // the section outlives each processor
        // The counters keep counting across cases, so the checks compare differences from these
        // readings.
        const auto aResets = a().resetCounter, bResets = b().resetCounter;
        const auto requests = section().integratedResetRequest;

        const auto answer = natives::loudnessCentre (*processor, c.arguments);

        EXPECT_EQ (a().resetCounter - aResets, c.a.resetDelta);
        EXPECT_EQ (a().running != 0, c.a.running);
        EXPECT_EQ (a().target, c.a.target);
        EXPECT_EQ (b().resetCounter - bResets, c.b.resetDelta);
        EXPECT_EQ (b().running != 0, c.b.running);
        EXPECT_EQ (b().target, c.b.target);
        EXPECT_EQ (section().integratedResetRequest - requests, c.integratedRequestDelta);

        // The top-level running and target in the answer are A's.
        EXPECT_EQ ((bool) answer["running"], c.a.running);
        EXPECT_EQ ((double) answer["target"], (double) c.a.target);
        // With the section mapped, the answer carries B in every case, even for a read-only
        // command or no arguments.
        EXPECT_TRUE (answer.hasProperty ("b"));
    }
}

TEST_F (LoudnessCentreNativesTest, WithoutASectionOnlyAIsThere)
{
    const auto aResets = a().resetCounter;
    // Without a mapped section a reset still reaches A, and the answer holds only A's part with
    // captureStatus 0.
    const auto answer = natives::loudnessCentre (*processor, args ({ "reset" }));
    EXPECT_EQ (a().resetCounter - aResets, 1u);
    EXPECT_FALSE (answer.hasProperty ("b"));
    EXPECT_EQ ((int) answer["captureStatus"], 0);

    EXPECT_EQ (keysOf (answer), "a,running,target,captureStatus");
}

// A block that has caught up with its last reset, measured just now.
void fillBlock (shared::MeasurementBlock& block, int64_t updatedMs)
{
    // An echo equal to the counter marks the block as having seen its last reset; the cases below
    // raise the counter to 8 to undo that.
    block.resetCounter = block.resetEcho = 7;
    block.updatedMs = updatedMs;
    block.running = 1;
    block.measuring = 1;
    block.integrated = -14.5f;
    block.shortTerm = -13.0f;
    block.momentary = -12.0f;
    block.range = 6.5f;
    block.rangeReady = 1;
    block.truePeak = -1.5f;
    block.peakMax = -0.5f;
    block.sampleMax = -0.75f;
    block.seconds = 42.0f;
    block.unders = 2;
    block.overs = 3;
    block.clips = 4;
}

struct ReadoutCase
{
    const char* name;
    void (*change) (shared::MeasurementBlock&);
    int64_t ageMs;
    bool selected;
    // valid gates integrated, range, the maxima, seconds and the counts; live gates short-term,
    // momentary and true peak. Each gated value falls back to -100 dB, or to 0 for range, seconds
    // and counts.
    bool active, valid, live;
};

TEST_F (LoudnessCentreNativesTest, ASideReadsAsValidActiveAndLiveByItsBlock)
{
    // A side is active only when it is heard, measuring, running, echoed and stamped recently: 100
    // ms old passes, 700 ms old fails. Values stay valid whenever the reset is echoed. Live values
    // stay while the side is active, or while it is paused even 5 s old, but not once a reset is
    // pending.
    const ReadoutCase cases[] = {
        { "measuring the heard side", [] (shared::MeasurementBlock&) {}, 100, true, true, true, true },
        { "not heard", [] (shared::MeasurementBlock&) {}, 100, false, false, true, false },
        { "producer quiet for 700 ms", [] (shared::MeasurementBlock&) {}, 700, true, false, true, false },
        { "not measuring", [] (shared::MeasurementBlock& block) { block.measuring = 0; }, 100, true, false, true, false },
        { "paused keeps its values", [] (shared::MeasurementBlock& block) { block.running = 0; }, 5000, true, false, true, true },
        { "reset not yet echoed", [] (shared::MeasurementBlock& block) { block.resetCounter = 8; }, 100, true, false, false, false },
        { "paused and reset", [] (shared::MeasurementBlock& block) { block.resetCounter = 8; block.running = 0; }, 100, true, false, false, false },
    };

    // A fixed wall-clock time in milliseconds, so every age in the table is exact.
    const int64_t now = 1'800'000'000'000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        shared::MeasurementBlock block {};
        fillBlock (block, now - c.ageMs);
        c.change (block);

        const auto side = natives::buildLoudnessCentreJson (block, c.selected, now);
        EXPECT_EQ ((bool) side["active"], c.active);
        EXPECT_EQ ((bool) side["running"], block.running != 0);
        EXPECT_EQ ((double) side["integrated"], c.valid ? -14.5 : -100.0);
        EXPECT_EQ ((double) side["shortTerm"], c.live ? -13.0 : -100.0);
        EXPECT_EQ ((double) side["momentary"], c.live ? -12.0 : -100.0);
        EXPECT_EQ ((double) side["range"], c.valid ? 6.5 : 0.0);
        EXPECT_EQ ((bool) side["rangeReady"], c.valid);
        EXPECT_EQ ((double) side["truePeak"], c.live ? -1.5 : -100.0);
        EXPECT_EQ ((double) side["peakMax"], c.valid ? -0.5 : -100.0);
        EXPECT_EQ ((double) side["sampleMax"], c.valid ? -0.75 : -100.0);
        EXPECT_EQ ((double) side["seconds"], c.valid ? 42.0 : 0.0);
        EXPECT_EQ (side["unders"], juce::var (c.valid ? 2 : 0));
        EXPECT_EQ (side["overs"], juce::var (c.valid ? 3 : 0));
        EXPECT_EQ (side["clips"], juce::var (c.valid ? 4 : 0));
    }
}

// The block may hold anything another process wrote there.
TEST_F (LoudnessCentreNativesTest, ExtremeStampsAndCountsFromTheBlockReadSafely)
{
    const int64_t now = 1'800'000'000'000;
    struct StampCase
    {
        int64_t updatedMs;
        bool active;
    };
    // Stamps far in the past, int64 min included, must read as inactive rather than wrap around
    // into a small age.
    const StampCase stamps[] = {
        { std::numeric_limits<int64_t>::min(), false },
        { std::numeric_limits<int64_t>::min() + 1, false },
        { -1, false },
        { now - 100, true },
    };
    for (const auto& stamp : stamps)
    {
        shared::MeasurementBlock block {};
        fillBlock (block, stamp.updatedMs);
        EXPECT_EQ ((bool) natives::buildLoudnessCentreJson (block, true, now)["active"], stamp.active) << stamp.updatedMs;
    }

    shared::MeasurementBlock block {};
    fillBlock (block, now);
    // Counts above the int range are reported as int max, both for all ones and for 0x80000000.
    block.unders = std::numeric_limits<uint32_t>::max();
    block.overs = 0x80000000u;
    const auto side = natives::buildLoudnessCentreJson (block, true, now);
    EXPECT_EQ (side["unders"], juce::var (std::numeric_limits<int>::max()));
    EXPECT_EQ (side["overs"], juce::var (std::numeric_limits<int>::max()));
}

TEST_F (LoudnessCentreNativesTest, BIsActiveWhileHeardOrKeptRunningOnA)
{
    mapSection();
    // B's block is 50 ms old on the simulated clock, fresh enough that only being heard decides
    // whether it is active.
    fillBlock (b(), world.sim->clock().wallMillis() - 50);
    const auto bActive = [this] { return (bool) natives::loudnessCentre (*processor, {})["b"]["active"]; };

    EXPECT_FALSE (bActive());
    // Keeping the reference on A makes B active without the stream parameter; with that off,
    // turning streamActive on does the same.
    processor->referenceKeptOnA.store (true);
    EXPECT_TRUE (bActive());
    processor->referenceKeptOnA.store (false);
    ProcessorWorld::setParameter (*processor, "streamActive", 1.0f);
    EXPECT_TRUE (bActive());
}

struct HistoryCase
{
    const char* name;
    int entries;
    int restartAfter; // entries before the restart; 0: none
    double firstEndTime;
    std::size_t count;
};

TEST_F (LoudnessCentreNativesTest, HistoryReadsHoldTheRingSinceTheLastRestart)
{
    // The ring holds 256 steps, with end times 1, 2, 3 and so on. After 300 appends the oldest 44
    // are gone, so reading starts at 45. A restart after 289 keeps only 290 to 300, which is 11
    // points, and a restart at the newest step leaves nothing.
    const HistoryCase cases[] = {
        { "empty", 0, 0, 0, 0 },
        { "part of the ring", 100, 0, 1, 100 },
        { "full ring", 256, 0, 1, 256 },
        { "across the wrap", 300, 0, 45, 256 },
        { "after a restart", 300, 289, 290, 11 },
        { "restart as the newest step", 300, 300, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor = world.makeProcessor();
        helperView.reset();
        mapSection();
        const auto history = shared::historyOf (section());
        for (int k = 1; k <= c.entries; ++k)
        {
            shared::appendHistoryEntry (history, (double) k, 1.0 / k);
            if (k == c.restartAfter)
                shared::restartHistory (history);
        }

        const auto points = natives::readMomentaryHistory (history);
        ASSERT_EQ (points.size(), c.count);
        for (std::size_t i = 0; i < points.size(); ++i)
        {
            EXPECT_EQ (points[i].endTimeMs, c.firstEndTime + (double) i);
            // Each mean square was written as 1/k for end time k, so this checks that each pair
            // stayed together.
            EXPECT_EQ (points[i].meanSquare, 1.0 / points[i].endTimeMs);
        }
    }
}

TEST_F (LoudnessCentreNativesTest, AutoMatchHasBOnlyWhileTheHelperIsAlive)
{
    mapSection();
    for (int k = 1; k <= 3; ++k)
        shared::appendHistoryEntry (shared::historyOf (section()), 1000.0 + k, 0.01 * k);
    shared::appendHistoryEntry (processor->aHistory, 900.0, 0.5);

    auto answer = natives::getAutoMatchMeasurements (*processor);
    // B's history is withheld until the helper has published, even though the section already
    // holds three points.
    EXPECT_EQ (answer["b"].size(), 0);
    EXPECT_FALSE ((bool) answer["captureAvailable"]);

    // Publishing marks the helper alive; B's points then come as [end time, mean square] pairs in
    // the order they were appended.
    publish (displayValues (-14.0f, 0.0f), 1);
    answer = natives::getAutoMatchMeasurements (*processor);
    ASSERT_EQ (answer["a"].size(), 1);
    EXPECT_EQ ((double) answer["a"][0][0], 900.0);
    EXPECT_EQ ((double) answer["a"][0][1], 0.5);
    ASSERT_EQ (answer["b"].size(), 3);
    EXPECT_EQ ((double) answer["b"][2][0], 1003.0);
    EXPECT_DOUBLE_EQ ((double) answer["b"][2][1], 0.03);
    EXPECT_TRUE ((bool) answer["captureAvailable"]);
    EXPECT_EQ ((int) answer["captureStatus"], 1);
    EXPECT_EQ ((double) answer["now"], world.sim->clock().preciseFractionalMs());

    // Five seconds without another publish count the helper as gone, and B is withheld again.
    world.sim->clock().advanceMs (5000.0);
    answer = natives::getAutoMatchMeasurements (*processor);
    EXPECT_EQ (answer["b"].size(), 0);
    EXPECT_FALSE ((bool) answer["captureAvailable"]);
}

struct GainCase
{
    const char* name;
    juce::Array<juce::var> arguments;
    bool ok;
    double gainDb;
    bool clipped;
};

TEST_F (LoudnessCentreNativesTest, GainMatchClampsToTheParameterAndRefusesNonNumbers)
{
    const auto infinity = std::numeric_limits<double>::infinity();
    // Only finite numbers count, whether double or either integer width. Text, flags, no argument,
    // infinity and nan answer "No value" and leave the 1.25 dB already set. Values clamp to ±60
    // dB: 70.5 and 1e300 are reported as clipped, while -60.04 comes back as -60 without being
    // reported clipped.
    const GainCase cases[] = {
        { "fraction", args ({ 3.5 }), true, 3.5, false },
        { "whole number", args ({ 3 }), true, 3.0, false },
        { "whole number, 64-bit", args ({ (juce::int64) -6 }), true, -6.0, false },
        { "above the range", args ({ 70.5 }), true, 60.0, true },
        { "just below the range", args ({ -60.04 }), true, -60.0, false },
        { "far beyond the range", args ({ 1e300 }), true, 60.0, true },
        { "text", args ({ "3" }), false, 0, false },
        { "flag", args ({ true }), false, 0, false },
        { "nothing", {}, false, 0, false },
        { "infinite", args ({ infinity }), false, 0, false },
        { "not a number", args ({ std::numeric_limits<double>::quiet_NaN() }), false, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor = world.makeProcessor();
        ProcessorWorld::setParameter (*processor, "gainDb", 1.25f);

        const auto answer = natives::applyGainMatch (*processor, c.arguments);
        auto& gain = ProcessorWorld::parameter (*processor, "gainDb");
        const auto gainNow = gain.convertFrom0to1 (gain.getValue());
        EXPECT_EQ ((bool) answer["ok"], c.ok);
        if (c.ok)
        {
            EXPECT_NEAR ((double) answer["gainDb"], c.gainDb, 1e-5);
            EXPECT_EQ ((bool) answer["clipped"], c.clipped);
            // The parameter is read back through its 0..1 value, so it is compared with a looser
            // tolerance than the answer.
            EXPECT_NEAR (gainNow, c.gainDb, 0.006);
            EXPECT_FALSE (answer.hasProperty ("reason"));
        }
        else
        {
            EXPECT_EQ (answer["reason"].toString(), "No value");
            EXPECT_NEAR (gainNow, 1.25, 0.006);
        }
    }
}
} // namespace
