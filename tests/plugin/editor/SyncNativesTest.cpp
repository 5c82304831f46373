/*
 * Checks how the sync natives store their state on a processor, case by case. Each case starts
 * from a fresh processor and may call setSyncState. It then reads the state back through
 * getSyncState and through the raw stored properties. With fewer than five arguments nothing is
 * stored. Otherwise the offset becomes a finite, non-negative number. The duration keeps its sign,
 * but an infinite duration is stored as zero, and non-text values are stored as their text.
 */
#include "plugin/editor/SyncNatives.h"

#include "tests/plugin/editor/NativesWorld.h"

namespace
{
class SyncNativesTest : public NativesWorld
{
public:
    // Passes "absent" as the fallback, which is what the cases expect for properties that were
    // never set.
    juce::var property (const char* name) { return processor->getStateProperty (name, "absent"); }
};

struct SyncCase
{
    const char* name;
    juce::Array<juce::var> arguments;
    bool enabled;
    double seconds;
    const char* trackKey;
    juce::var source, duration; // as stored
};

TEST_F (SyncNativesTest, SyncStateClampsItsOffsetAndNeedsFiveArguments)
{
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
        // A new processor for each case keeps state stored by an earlier case out of the next one.
        processor = world.makeProcessor();
        if (! c.arguments.isEmpty())
        {
            // setSyncState answers void whether it stores the state or ignores it, as the
            // four-argument case shows.
            EXPECT_TRUE (natives::setSyncState (*processor, c.arguments).isVoid());
        }

        const auto sync = natives::getSyncState (*processor);
        // "12.5s" reads as 12.5, the number at the front of the text. A track key given as the
        // number 5 reads back as the text "5".
        EXPECT_EQ ((bool) sync["enabled"], c.enabled);
        EXPECT_EQ ((double) sync["seconds"], c.seconds);
        EXPECT_EQ (sync["trackKey"].toString(), c.trackKey);
        EXPECT_EQ (property ("syncSource"), c.source);
        EXPECT_EQ (property ("syncDuration"), c.duration);
    }
}
} // namespace
