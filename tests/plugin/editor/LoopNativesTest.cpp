/*
 * Checks that the loop state stored by setLoopState comes back from getLoopState, with a fresh
 * processor for each table case and the raw saved properties read where the stored type matters.
 * Fewer than four arguments store nothing. Four set the in and out points, and the section points
 * mirror them. Later arguments set the whole-track flag and the section points themselves.
 */
#include "plugin/editor/LoopNatives.h"

#include "tests/plugin/editor/NativesWorld.h"

namespace
{
class LoopNativesTest : public NativesWorld
{
public:
    // Reads a saved property with "absent" as the fallback, so a missing key compares equal to
    // that text.
    juce::var property (const char* name) { return processor->getStateProperty (name, "absent"); }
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

TEST_F (LoopNativesTest, LoopStateRoundTripsThroughTheSavedState)
{
    // In the seven-argument case the text "12" reads back as 12, and the section points replace
    // the mirrored 10.5 and 20.25. In the last case nan, inf and -inf read as the unset -1, while
    // the finite 1e300 is kept.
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

TEST_F (LoopNativesTest, SetLoopStateKeepsSectionPointsAsSent)
{
    natives::setLoopState (*processor, args ({ true, 10.5, 20.25, "k", false, "12" }));
    EXPECT_TRUE (property ("loopSectionIn").isString());
    EXPECT_EQ (property ("loopSectionIn").toString(), "12");
    EXPECT_EQ ((double) property ("loopSectionOut"), 20.25);
    EXPECT_EQ ((double) property ("loopIn"), 10.5);

    // Three arguments fall below the four needed, so nothing is stored and loopIn keeps the 10.5
    // from before.
    natives::setLoopState (*processor, args ({ true, 1, 2 }));
    EXPECT_EQ ((double) property ("loopIn"), 10.5);
}
} // namespace
