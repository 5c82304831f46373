/*
 * Tests the preview natives against a prepared processor. `setPreviewControl` takes a control name
 * and a value. A wrong argument count answers void. An accepted value answers the same JSON as
 * `getPreviewState`. A refused one answers an object holding only a message. A table-driven case
 * list gives each case a fresh processor, and the other tests check the status fields at two
 * sample rates and a loudness target derived from A's measured integrated loudness.
 */
#include "plugin/editor/MeterNatives.h"
#include "plugin/editor/PreviewNatives.h"

#include "tests/plugin/editor/NativesWorld.h"

namespace
{
class PreviewNativesTest : public NativesWorld
{
public:
    // Reads the control's current value straight from the processor, so each case sees what the
    // native actually stored.
    float control (PreviewControlId id) { return processor->previewControls[id].get(); }
};

struct PreviewCase
{
    const char* name;
    double rate;
    juce::Array<juce::var> arguments;
    // A nullptr message means the answer must be void; any non-empty text means the answer is an
    // object with only that message.
    const char* message; // empty: the status comes back
    PreviewControlId control;
    // Read back after the call: preset 6.6 rounds to 7 and 12 clamps to 10, while a refused value
    // leaves the preset at 6, which is what a fresh processor holds.
    float controlAfter;
};

TEST_F (PreviewNativesTest, PreviewControlNeedsTwoArgumentsAndAnswersStatusOrMessage)
{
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
        // Each case gets a fresh processor, so a setting from one case never carries into the next
        // case's controlAfter; a rate of 32000 is refused with the rate message.
        processor = world.makeProcessor();
        prepare (c.rate);

        const auto answer = natives::setPreviewControl (*processor, c.arguments);
        if (c.message == nullptr)
            EXPECT_TRUE (answer.isVoid());
        else if (*c.message == 0)
            EXPECT_EQ (juce::JSON::toString (answer), juce::JSON::toString (natives::getPreviewState (*processor)));
        else
        {
            EXPECT_EQ (answer["message"].toString(), c.message);
            // The message must be the only property, so an error answer never carries status
            // fields.
            EXPECT_EQ (answer.getDynamicObject()->getProperties().size(), 1);
        }
        EXPECT_EQ (control (c.control), c.controlAfter);
    }
}

TEST_F (PreviewNativesTest, PreviewStatusReportsThePresetAndTheRate)
{
    prepare (48000.0);
    auto status = natives::setPreviewControl (*processor, args ({ "previewPreset", 6.6 }));
    EXPECT_EQ ((int) status["preset"], 7);
    EXPECT_EQ (status["presetDetail"].toString(),
               "Vorbis, nominal 96 kbps. Local codec preview; service encoders and settings can differ.");
    EXPECT_TRUE ((bool) status["supported"]);
    EXPECT_DOUBLE_EQ ((double) status["latencyMs"], 256.0);
    // Pins the status object's size so that an added or dropped field fails here.
    EXPECT_EQ (status.getDynamicObject()->getProperties().size(), 17);

    // A new processor is needed to prepare at another rate; at 32000 the status reports
    // unsupported and a different latency.
    processor = world.makeProcessor();
    prepare (32000.0);
    status = natives::getPreviewState (*processor);
    EXPECT_FALSE ((bool) status["supported"]);
    EXPECT_DOUBLE_EQ ((double) status["latencyMs"], 384.0);
}

TEST_F (PreviewNativesTest, ATargetAimsFromTheLoudnessThePageShowsForA)
{
    prepare (48000.0);
    playTone (0.5f, 3.0);
    const auto aI = (double) natives::getMeterLevels (*processor)["aI"];
    // Stops the test unless the 3 s tone left A louder than -14, which the target check below
    // relies on.
    ASSERT_GT (aI, -14.0);

    const auto status = natives::setPreviewControl (*processor, args ({ "previewTarget", 2 }));
    EXPECT_EQ ((int) status["target"], 2);
    // Target 2 aims at -16, so normaliseDb is -16 minus A's integrated reading; for example, aI of
    // -10 gives -6.
    EXPECT_NEAR (control (PreviewControlId::normaliseDb), -16.0 - aI, 1e-4);
}
} // namespace
