/*
 * Checks the meter natives the page calls against a processor in the simulated world, with the
 * NativesWorld fixture standing in for the audio helper. The fixture maps the shared
 * reference-meter section, publishes display values through the helper's own code, and plays tones
 * through processBlock for side A. A table of section states is read through both B readers,
 * getMeterLevels and getReferenceMeterB, so the two must agree on availability, loudness,
 * normalisation and block counts. Further tests pin the key order of each answer, A's -70 floor
 * and prepared flag, the -60 dB signal threshold, and which reset native reaches A's meter or
 * bumps B's counters in the section.
 */
#include "plugin/editor/MeterNatives.h"

#include "shared/SequenceCounter.h"
#include "tests/plugin/editor/AnswerKeys.h"
#include "tests/plugin/editor/NativesWorld.h"
#include "tests/shared/SectionBytes.h"

#include <functional>

namespace
{
// Empty subclass that gives the TEST_F cases a name; all state and helpers come from NativesWorld.
class MeterNativesTest : public NativesWorld
{
};

// Values both B readers must return for one row: available, lufs, normalisedBy and blocks are
// checked in both answers, shortTerm, momentary and peakHoldDb only in getMeterLevels, and status,
// played and band0 only in getReferenceMeterB.
struct BExpectation
{
    bool available;
    int status;
    double lufs, shortTerm, momentary;
    double peakHoldDb; // getMeterLevels "b"
    // normalisedBy is the published appliedGainDb and played is lufs minus it: in the published
    // row, -14 - 6 = -20.
    double normalisedBy, played, blocks, band0;
};

// One row: a name for the trace, the setUp that brings the fresh processor and section into a
// state, and what both readers must then say.
struct BCase
{
    const char* name;
    std::function<void (MeterNativesTest&)> setUp;
    BExpectation expected;
};

TEST_F (MeterNativesTest, BothBReadersFollowTheSectionAndTheCache)
{
    const BCase cases[] = {
        { "no section", [] (MeterNativesTest&) {}, { false, 0, -70, -70, -70, -100, 0, -70, 0, 0 } },
        { "section never published",
          [] (MeterNativesTest& t) { t.mapSection(); },
          { false, 0, 0, 0, 0, -100, 0, 0, 0, 0 } },
        { "published",
          [] (MeterNativesTest& t) {
              t.mapSection();
              // Stores status 1, then publishes -14 LUFS integrated with 6 dB of applied gain;
              // this row expects every field back as sent, and band 0 at -30 - 0 = -30.
              t.publish (displayValues (-14.0f, 6.0f));
          },
          { true, 1, -14, -13, -12, -6, 6, -20, 1234, -30 } },
        { "sequence held odd after a good read",
          [] (MeterNativesTest& t) {
              t.mapSection();
              t.publish (displayValues (-14.0f, 6.0f));
              // This good read is what the readers fall back on once the sequence below is left
              // odd.
              natives::getReferenceMeterB (*t.processor);
              // The helper dies half-way through its next publish.
              shared::beginSequencedWrite (t.section().publishSequence);
              // The -30 values are written inside the unfinished write; the row expects the -14
              // values from the earlier read instead.
              shared::storeDisplayFields (t.section(), displayValues (-30.0f, 1.0f));
              // The expected status of 4 shows that the status is read apart from the sequenced
              // display fields, even while those are held back.
              shared::storeShared (t.section().helperStatus, 4u);
          },
          { true, 4, -14, -13, -12, -6, 6, -20, 1234, -30 } },
        { "sequence held odd without an earlier read",
          [] (MeterNativesTest& t) {
              t.mapSection();
              // Publishes with status 3, then opens a write that never ends; with no earlier good
              // read, the readers return the no-section defaults (-70, -100, 0) yet still report
              // available and status 3.
              t.publish (displayValues (-14.0f, 6.0f), 3);
              shared::beginSequencedWrite (t.section().publishSequence);
          },
          { true, 3, -70, -70, -70, -100, 0, -70, 0, 0 } },
        { "helper stopped publishing",
          [] (MeterNativesTest& t) {
              t.mapSection();
              t.publish (displayValues (-14.0f, 6.0f));
              // Six seconds without a new publish makes B unavailable and drops the peak hold to
              // -100, while the last loudness, gain, block count and spectrum are still returned.
              t.world.sim->clock().advanceMs (6000.0);
          },
          { false, 1, -14, -13, -12, -100, 6, -20, 1234, -30 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each row gets a new processor, and the previous row's helper view is released before
        // setUp maps again, so no row inherits another's section state.
        processor = world.makeProcessor();
        helperView.reset();
        c.setUp (*this);

        // Both readers see the same state, and one expectation row binds their shared fields
        // together.
        const auto levels = natives::getMeterLevels (*processor);
        const auto b = natives::getReferenceMeterB (*processor);
        const auto& e = c.expected;

        EXPECT_DOUBLE_EQ ((double) levels["b"], e.peakHoldDb);
        EXPECT_EQ ((bool) levels["bAvailable"], e.available);
        EXPECT_DOUBLE_EQ ((double) levels["bI"], e.lufs);
        EXPECT_DOUBLE_EQ ((double) levels["bS"], e.shortTerm);
        EXPECT_DOUBLE_EQ ((double) levels["bM"], e.momentary);
        EXPECT_DOUBLE_EQ ((double) levels["bNorm"], e.normalisedBy);
        EXPECT_DOUBLE_EQ ((double) levels["bBlocks"], e.blocks);

        EXPECT_EQ ((bool) b["available"], e.available);
        EXPECT_EQ ((int) b["status"], e.status);
        EXPECT_DOUBLE_EQ ((double) b["lufs"], e.lufs);
        EXPECT_DOUBLE_EQ ((double) b["played"], e.played);
        EXPECT_DOUBLE_EQ ((double) b["normalisedBy"], e.normalisedBy);
        EXPECT_DOUBLE_EQ ((double) b["blocks"], e.blocks);
        // The spectrum is 28 bands in every row, including the one with no section.
        ASSERT_EQ (b["spectrum"].size(), 28);
        EXPECT_DOUBLE_EQ ((double) b["spectrum"][0], e.band0);
    }
}

// keysOf gives the keys comma-joined in the order the answer holds them, so a reordered answer
// fails here even when every value is right.
TEST_F (MeterNativesTest, AnswersCarryTheirKeysInOrder)
{
    EXPECT_EQ (keysOf (natives::getMeterLevels (*processor)),
               "a,aI,aS,aM,b,bAvailable,bI,bS,bM,aBlocks,bNorm,bBlocks");
    EXPECT_EQ (keysOf (natives::getReferenceMeterA (*processor)),
               "lufs,shortTerm,momentary,blocks,peak,prepared,build,spectrum");
    EXPECT_EQ (keysOf (natives::getReferenceMeterB (*processor)),
               "available,status,lufs,shortTerm,momentary,peak,played,normalisedBy,peakMax,blocks,spectrum");
}

TEST_F (MeterNativesTest, AIsFlooredAtMinus70AndPreparedOnlyAfterPrepare)
{
    auto a = natives::getReferenceMeterA (*processor);
    EXPECT_FALSE ((bool) a["prepared"]);

    prepare();
    a = natives::getReferenceMeterA (*processor);
    EXPECT_TRUE ((bool) a["prepared"]);
    EXPECT_DOUBLE_EQ ((double) a["lufs"], -70.0);
    EXPECT_DOUBLE_EQ ((double) a["shortTerm"], -70.0);
    EXPECT_DOUBLE_EQ ((double) a["momentary"], -70.0);
    EXPECT_EQ (a["spectrum"].size(), 28);
    // Each ? stands for one character, so the build string must have the shape of a month, day,
    // year and hh:mm:ss stamp.
    EXPECT_TRUE (a["build"].toString().matchesWildcard ("??? ?? ???? ??:??:??", false)) << a["build"].toString();

    const auto levels = natives::getMeterLevels (*processor);
    EXPECT_DOUBLE_EQ ((double) levels["aI"], -70.0);
    EXPECT_DOUBLE_EQ ((double) levels["a"], -100.0); // the peak hold has no further floor

    // One second is round(1.0 * 100) = 100 blocks of 480 frames at 48 kHz, which is why the block
    // count below is 100 and the peak reads the 0.5 amplitude.
    playTone (0.5f, 1.0);
    a = natives::getReferenceMeterA (*processor);
    EXPECT_NEAR ((double) a["lufs"], (double) processor->aDisplayMeter.integratedLufs(), 1e-6);
    EXPECT_GT ((double) a["lufs"], -70.0);
    EXPECT_EQ ((int) a["blocks"], 100);
    EXPECT_NEAR ((double) a["peak"], 0.5, 0.01);
}

TEST_F (MeterNativesTest, SignalAMeansAPeakHoldAboveMinus60Db)
{
    // -59.9 and -60.1 sit on either side of the -60 dB threshold; -20 is a plain case well above
    // it.
    const std::pair<double, bool> cases[] = { { -59.9, true }, { -60.1, false }, { -20.0, true } };
    for (const auto& [db, expected] : cases)
    {
        SCOPED_TRACE (db);
        processor = world.makeProcessor();
        prepare();
        // Each row starts silent after prepare, so the false read before the tone shows that the
        // tone alone sets the signal.
        EXPECT_FALSE ((bool) natives::getSignalA (*processor));
        playTone ((float) juce::Decibels::decibelsToGain (db), 0.01); // one block: no decay yet
        EXPECT_EQ ((bool) natives::getSignalA (*processor), expected);
    }
}

// The highest band of A's spectrum. Starting at -1000 lets any band win; a spectrum that reads all
// -80 after a reset gives -80.
double loudestBand (const juce::var& meterA)
{
    double loudest = -1000.0;
    for (const auto& band : *meterA["spectrum"].getArray())
        loudest = std::max (loudest, (double) band);
    return loudest;
}

TEST_F (MeterNativesTest, ResetsReachTheirSideOnly)
{
    // What a reset must do to A: nothing, clear its integrated loudness, or clear both the
    // spectrum and the loudness.
    enum class ResetOfA
    {
        none,
        loudness,
        spectrumAndLoudness
    };
    struct ResetCase
    {
        const char* name;
        juce::var (*native) (DuoflectProcessor&, const juce::Array<juce::var>&);
        juce::Array<juce::var> arguments;
        ResetOfA a;
        uint32_t integratedDelta, spectrumDelta, measurementDelta; // offsets 44, 48, 6368
    };
    // Only a lower-case "b" as the first argument aims a reset at B, and arguments after it are
    // ignored. No argument, "B", an empty string or "a" reset A instead. resetSpectrum of B bumps
    // all three section counters, while resetIntegrated of B leaves the spectrum counter alone.
    const ResetCase cases[] = {
        { "integrated, no argument", natives::resetIntegrated, {}, ResetOfA::loudness, 0, 0, 0 },
        { "integrated, B in capitals", natives::resetIntegrated, args ({ "B" }), ResetOfA::loudness, 0, 0, 0 },
        { "integrated, empty side", natives::resetIntegrated, args ({ "" }), ResetOfA::loudness, 0, 0, 0 },
        { "integrated, b", natives::resetIntegrated, args ({ "b" }), ResetOfA::none, 1, 0, 1 },
        { "integrated, b and more", natives::resetIntegrated, args ({ "b", "a" }), ResetOfA::none, 1, 0, 1 },
        { "spectrum, no argument", natives::resetSpectrum, {}, ResetOfA::spectrumAndLoudness, 0, 0, 0 },
        { "spectrum, a", natives::resetSpectrum, args ({ "a" }), ResetOfA::spectrumAndLoudness, 0, 0, 0 },
        { "spectrum, b", natives::resetSpectrum, args ({ "b" }), ResetOfA::none, 1, 1, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor = world.makeProcessor();
        helperView.reset();
        // The section is mapped first so that B's counters exist to read. The tone gives A a
        // loudness above -70 and a spectrum above -80, which a reset must visibly clear.
        mapSection();
        prepare();
        playTone (0.5f, 1.0);
        const auto integratedBefore = processor->aDisplayMeter.integratedLufs();
        ASSERT_GT (integratedBefore, -70.0f);
        ASSERT_GT (loudestBand (natives::getReferenceMeterA (*processor)), -80.0);
        // Reads a counter as uint32_t straight from the section bytes at the given offset; the
        // deltas below are unsigned differences of before and after.
        const auto before = [this] (std::size_t offset) { return sectiontest::readAt<uint32_t> (sectionBytes(), offset); };
        const uint32_t counters[] = { before (44), before (48), before (6368) };

        // Every case answers true, whichever side it reached.
        EXPECT_TRUE ((bool) c.native (*processor, c.arguments));

        EXPECT_EQ (before (44) - counters[0], c.integratedDelta);
        EXPECT_EQ (before (48) - counters[1], c.spectrumDelta);
        EXPECT_EQ (before (6368) - counters[2], c.measurementDelta);

        // The audio thread carries an A reset out before its next block; a
        // block of silence changes neither the loudness nor the spectrum.
        playTone (0.0f, 0.01);
        const auto aIntegrated = (double) natives::getMeterLevels (*processor)["aI"];
        // A reset of B must leave A's integrated loudness above the floor; any reset of A brings
        // it to exactly -70.
        if (c.a == ResetOfA::none)
            EXPECT_GT (aIntegrated, -70.0);
        else
            EXPECT_DOUBLE_EQ (aIntegrated, -70.0);
        // The spectrum reads all -80 only when resetSpectrum reached A; resetIntegrated of A
        // leaves the spectrum as it was.
        EXPECT_EQ (loudestBand (natives::getReferenceMeterA (*processor)) == -80.0, c.a == ResetOfA::spectrumAndLoudness);
    }
}

// With no section mapped, B resets have nowhere to write, yet they still answer true and do not
// fall through to A.
TEST_F (MeterNativesTest, AResetOfBWithoutASectionStillAnswersTrue)
{
    prepare();
    playTone (0.5f, 1.0);
    EXPECT_TRUE ((bool) natives::resetIntegrated (*processor, args ({ "b" })));
    EXPECT_TRUE ((bool) natives::resetSpectrum (*processor, args ({ "b" })));
    playTone (0.5f, 0.01);
    // A is still above -70 after both resets, so neither B reset touched A's meter.
    EXPECT_GT ((double) natives::getMeterLevels (*processor)["aI"], -70.0);
}
} // namespace
