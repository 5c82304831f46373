/*
 * Drives the loop, sync and preview natives against a processor from the shared test world and
 * compares their answers with its saved state and preview controls. The loop tests repeat those of
 * the loop natives alone. The sync test checks the argument count and how the offset is clamped.
 * The preview tests check how setPreviewControl chooses between no answer, a full status and a
 * lone message. prepare sets the sample rate before each preview call, and the last test plays a
 * tone first so A has a measured loudness to aim from.
 */
#include "plugin/editor/LoopSyncPreviewNatives.h"
#include "plugin/editor/MeterNatives.h"

#include "tests/plugin/editor/NativesWorld.h"

namespace
{
class LoopSyncPreviewNativesTest : public NativesWorld
{
public:
    juce::var property (const char* name) { return processor->getStateProperty (name, "absent"); }
    // Reads the current value of one preview control straight from the processor; the preview
    // cases compare it after each call.
    float control (PreviewControlId id) { return processor->previewControls[id].get(); }
};

struct LoopExpectation
{
    bool enabled, wholeTrack;
    double sectionIn, sectionOut, in, out;
    const char* trackKey;
};

struct LoopCase
{
    const char* name;
    juce::Array<juce::var> arguments;
    LoopExpectation expected;
};

TEST_F (LoopSyncPreviewNativesTest, LoopStateRoundTripsThroughTheSavedState)
{
    const LoopCase cases[] = {
        { "fresh project", {}, { false, false, -1, -1, -1, -1, "" } },
        { "too few arguments", args ({ true, 10.5, 20.25 }), { false, false, -1, -1, -1, -1, "" } },
        { "four arguments", args ({ true, 10.5, 20.25, "Song|Artist" }), { true, false, 10.5, 20.25, 10.5, 20.25, "Song|Artist" } },
        { "seven, section in as text", args ({ 1, 10.5, 20.25, "k", true, "12", 15 }), { true, true, 12, 15, 10.5, 20.25, "k" } },
        { "stored as sent: out before in", args ({ false, 30, -5, "" }), { false, false, 30, -5, 30, -5, "" } },
        { "points that are no finite numbers", args ({ true, "nan", "inf", "k", false, "-inf", 1e300 }),
          { true, false, -1, 1e300, -1, -1, "k" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor = world.makeProcessor();
        if (! c.arguments.isEmpty())
        {
            EXPECT_TRUE (natives::setLoopState (*processor, c.arguments).isVoid());
        }

        const auto loop = natives::getLoopState (*processor);
        const auto& e = c.expected;
        EXPECT_EQ ((bool) loop["enabled"], e.enabled);
        EXPECT_EQ ((bool) loop["wholeTrack"], e.wholeTrack);
        EXPECT_EQ ((double) loop["sectionInSeconds"], e.sectionIn);
        EXPECT_EQ ((double) loop["sectionOutSeconds"], e.sectionOut);
        EXPECT_EQ ((double) loop["inSeconds"], e.in);
        EXPECT_EQ ((double) loop["outSeconds"], e.out);
        EXPECT_EQ (loop["trackKey"].toString(), e.trackKey);
    }
}

TEST_F (LoopSyncPreviewNativesTest, SetLoopStateKeepsSectionPointsAsSent)
{
    natives::setLoopState (*processor, args ({ true, 10.5, 20.25, "k", false, "12" }));
    EXPECT_TRUE (property ("loopSectionIn").isString());
    EXPECT_EQ (property ("loopSectionIn").toString(), "12");
    EXPECT_EQ ((double) property ("loopSectionOut"), 20.25);
    EXPECT_EQ ((double) property ("loopIn"), 10.5);

    natives::setLoopState (*processor, args ({ true, 1, 2 }));
    EXPECT_EQ ((double) property ("loopIn"), 10.5);
}

struct SyncCase
{
    const char* name;
    juce::Array<juce::var> arguments;
    bool enabled;
    double seconds;
    const char* trackKey;
    // Source and duration are read raw from the saved state, so "absent" marks a case where
    // nothing was stored.
    juce::var source, duration; // as stored
};

TEST_F (LoopSyncPreviewNativesTest, SyncStateClampsItsOffsetAndNeedsFiveArguments)
{
    // Fewer than five arguments store nothing. The offset never goes below 0: -3, nan and inf all
    // read as 0, and "12.5s" reads as 12.5. A finite duration is kept as sent, -7 included, while
    // -inf is stored as 0. A key and source sent as numbers come back as text.
    const SyncCase cases[] = {
        { "fresh project", {}, false, 0, "", "absent", "absent" },
        { "four arguments", args ({ true, 30, "k", "app" }), false, 0, "", "absent", "absent" },
        { "five", args ({ true, 30.5, "k", "com.spotify.client", 200 }), true, 30.5, "k", "com.spotify.client", 200.0 },
        { "negative offset", args ({ true, -3, "k", "s", 100 }), true, 0, "k", "s", 100.0 },
        { "offset nan", args ({ true, "nan", "k", "s", -7 }), true, 0, "k", "s", -7.0 },
        { "offset and duration infinite", args ({ 1, "inf", "k", "s", "-inf" }), true, 0, "k", "s", 0.0 },
        { "text offset", args ({ true, "12.5s", 5, 6, "9" }), true, 12.5, "5", "6", 9.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor = world.makeProcessor();
        if (! c.arguments.isEmpty())
        {
            EXPECT_TRUE (natives::setSyncState (*processor, c.arguments).isVoid());
        }

        const auto sync = natives::getSyncState (*processor);
        EXPECT_EQ ((bool) sync["enabled"], c.enabled);
        EXPECT_EQ ((double) sync["seconds"], c.seconds);
        EXPECT_EQ (sync["trackKey"].toString(), c.trackKey);
        EXPECT_EQ (property ("syncSource"), c.source);
        EXPECT_EQ (property ("syncDuration"), c.duration);
    }
}

struct PreviewCase
{
    const char* name;
    double rate;
    juce::Array<juce::var> arguments;
    // A null message expects a void answer, as for a wrong argument count.
    const char* message; // empty: the status comes back
    PreviewControlId control;
    float controlAfter;
};

TEST_F (LoopSyncPreviewNativesTest, PreviewControlNeedsTwoArgumentsAndAnswersStatusOrMessage)
{
    // Preset values round to the nearest step and clamp at 10, so 6.6 gives 7 and 12 gives 10.
    // Refused values leave the control at the value a fresh processor has: 0, or 6 for the preset.
    // Names must match exactly, so both the capitalised name and the internal normaliseDb name
    // count as unknown.
    const PreviewCase cases[] = {
        { "one argument", 48000, args ({ "previewEnabled" }), nullptr, PreviewControlId::enabled, 0 },
        { "three arguments", 48000, args ({ "previewEnabled", 1, 2 }), nullptr, PreviewControlId::enabled, 0 },
        { "preset rounds", 48000, args ({ "previewPreset", 6.6 }), "", PreviewControlId::preset, 7 },
        { "preset clamps", 48000, args ({ "previewPreset", 12 }), "", PreviewControlId::preset, 10 },
        { "flag", 48000, args ({ "previewEnabled", true }), "", PreviewControlId::enabled, 1 },
        { "text", 48000, args ({ "previewEnabled", "1" }), "", PreviewControlId::enabled, 1 },
        { "unsupported rate", 32000, args ({ "previewEnabled", 1 }), "Streaming preview supports 44.1, 48, 88.2 or 96 kHz.",
          PreviewControlId::enabled, 0 },
        { "by the internal name", 48000, args ({ "previewNormaliseDb", -3 }), "Unknown preview control.", PreviewControlId::normaliseDb, 0 },
        { "name in capitals", 48000, args ({ "PreviewEnabled", 1 }), "Unknown preview control.", PreviewControlId::enabled, 0 },
        { "not a number", 48000, args ({ "previewPreset", "nan" }), "Invalid preview value.", PreviewControlId::preset, 6 },
        { "beyond a float", 48000, args ({ "previewPreset", -1e300 }), "Invalid preview value.", PreviewControlId::preset, 6 },
        { "target without A loudness", 48000, args ({ "previewTarget", 1 }), "Play your mix first so its loudness can be measured.",
          PreviewControlId::target, 0 },
        { "target 0.7 truncates to none", 48000, args ({ "previewTarget", 0.7 }), "", PreviewControlId::target, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor = world.makeProcessor();
        // The rate is set before the call because at 32 kHz the call is refused with the rate
        // message and the control stays at 0.
        prepare (c.rate);

        const auto answer = natives::setPreviewControl (*processor, c.arguments);
        if (c.message == nullptr)
            EXPECT_TRUE (answer.isVoid());
        else if (*c.message == 0)
            EXPECT_EQ (juce::JSON::toString (answer), juce::JSON::toString (natives::getPreviewState (*processor)));
        else
        {
            EXPECT_EQ (answer["message"].toString(), c.message);
            // An error answer holds the message and nothing else.
            EXPECT_EQ (answer.getDynamicObject()->getProperties().size(), 1);
        }
        // Every case ends with this check, so a refused call must leave the control untouched.
        EXPECT_EQ (control (c.control), c.controlAfter);
    }
}

TEST_F (LoopSyncPreviewNativesTest, PreviewStatusReportsThePresetAndTheRate)
{
    prepare (48000.0);
    auto status = natives::setPreviewControl (*processor, args ({ "previewPreset", 6.6 }));
    EXPECT_EQ ((int) status["preset"], 7);
    EXPECT_EQ (status["presetDetail"].toString(),
               "Vorbis, nominal 96 kbps. Local codec preview; service encoders and settings can differ.");
    EXPECT_TRUE ((bool) status["supported"]);
    EXPECT_DOUBLE_EQ ((double) status["latencyMs"], 256.0);
    // The status carries 17 properties, so adding or dropping one changes this count.
    EXPECT_EQ (status.getDynamicObject()->getProperties().size(), 17);

    // A new processor prepared at 32 kHz reports the rate as unsupported and a latency of 384 ms,
    // against 256 ms at 48 kHz.
    processor = world.makeProcessor();
    prepare (32000.0);
    status = natives::getPreviewState (*processor);
    EXPECT_FALSE ((bool) status["supported"]);
    EXPECT_DOUBLE_EQ ((double) status["latencyMs"], 384.0);
}

TEST_F (LoopSyncPreviewNativesTest, ATargetAimsFromTheLoudnessThePageShowsForA)
{
    prepare (48000.0);
    playTone (0.5f, 3.0);
    const auto aI = (double) natives::getMeterLevels (*processor)["aI"];
    // A 3 s tone at 0.5 must measure above -14, so the gain derived below is a cut.
    ASSERT_GT (aI, -14.0);

    const auto status = natives::setPreviewControl (*processor, args ({ "previewTarget", 2 }));
    EXPECT_EQ ((int) status["target"], 2);
    // Target 2 aims at -16, so the normalise gain is -16 minus A's integrated loudness: an aI of
    // -10 gives -6 dB.
    EXPECT_NEAR (control (PreviewControlId::normaliseDb), -16.0 - aI, 1e-4);
}
} // namespace
