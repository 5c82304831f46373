/*
 * Tests natives::passThrough, which answers the pass-through status and, given a "set" or "keep"
 * command with a value, changes the process-wide switches and writes them to files under the
 * Duoflect settings folder. The fixture aims the simulated roaming app-data folder at a temporary
 * folder so those files can be read back, and turns both switches off afterwards.
 */
#include "plugin/editor/PassThroughNatives.h"

#include "plugin/processor/PassThroughFlags.h"
#include "tests/plugin/editor/AnswerKeys.h"
#include "tests/plugin/editor/NativesWorld.h"
#include "tests/plugin/processor/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
class PassThroughNativesTest : public NativesWorld
{
public:
    PassThroughNativesTest() { world.sim->folders().set (platform::KnownFolder::roamingAppData, appData.path()); }

    // The switches are the process's; each test starts from both off.
    ~PassThroughNativesTest() override
    {
        // Both switches outlive the fixture, as the shared-instance test shows, so each test
        // resets them to stay independent.
        settings::passThroughEnabledFlag (world.sim->folders()) = false;
        settings::keepPlayingFlag (world.sim->folders()) = false;
    }

    juce::String settingsFile (const char* name) const
    {
        const auto file = appData.child ("Duoflect").getChildFile (name);
        // "(none)" tells an unwritten file from one holding an empty string.
        return file.existsAsFile() ? file.loadFileAsString() : "(none)";
    }

    TempFolder appData;
};

TEST_F (PassThroughNativesTest, TheStatusCarriesBothSwitchesAndTheRingsFlagsInOrder)
{
    const auto answer = natives::passThrough (*processor, {});
    EXPECT_EQ (keysOf (answer), "enabled,keepPlaying,keepPlayingLive,platform,helperSeen,supported,permitted,playing,sourceKnown,"
                                "sourceFound,system");
    EXPECT_EQ (juce::JSON::toString (answer, true),
               "{\"enabled\": false, \"keepPlaying\": false, \"keepPlayingLive\": false, \"platform\": true, \"helperSeen\": false, "
               "\"supported\": false, \"permitted\": false, \"playing\": false, \"sourceKnown\": false, \"sourceFound\": false, "
               "\"system\": \"windows\"}");
}

// One world, the steps in order: each switch, its file and the ring's wish,
// and the calls that must change nothing.
TEST_F (PassThroughNativesTest, OnlyExactCommandsWithAValueSwitchAndWriteTheirFiles)
{
    struct Step
    {
        juce::Array<juce::var> arguments;
        bool enabled, keepPlaying;
        const char *passThroughFile, *keepPlayingFile;
    };
    // Each step follows the one before: "SET", a missing value and an unknown command change
    // nothing, an extra argument is ignored, and 0 and 1 count as false and true; the keep-playing
    // file first appears when "keep" is first accepted.
    const Step steps[] = {
        { args ({ "set", true }), true, false, "1", "(none)" },
        { args ({ "SET", false }), true, false, "1", "(none)" },
        { args ({ "set" }), true, false, "1", "(none)" },
        { args ({ "other", false }), true, false, "1", "(none)" },
        { args ({ "keep", true }), true, true, "1", "1" },
        { args ({ "keep", false, "extra" }), true, false, "1", "0" },
        { args ({ "set", 0 }), false, false, "0", "0" },
        { args ({ "keep", 1 }), false, true, "0", "1" },
    };
    for (const auto& step : steps)
    {
        const auto name = juce::JSON::toString (juce::var (step.arguments), true);
        const auto answer = natives::passThrough (*processor, step.arguments);
        EXPECT_EQ ((bool) answer["enabled"], step.enabled) << name;
        EXPECT_EQ ((bool) answer["keepPlaying"], step.keepPlaying) << name;
        // The ring's enabled state follows the pass-through switch after each step.
        EXPECT_EQ (processor->passThroughRing.isEnabled(), step.enabled) << name;
        EXPECT_EQ (settingsFile ("pass-through.txt"), step.passThroughFile) << name;
        EXPECT_EQ (settingsFile ("pass-through-keep-playing.txt"), step.keepPlayingFile) << name;
    }
}

TEST_F (PassThroughNativesTest, TheSwitchIsSharedByEveryInstance)
{
    auto other = world.makeProcessor();
    natives::passThrough (*processor, args ({ "set", true }));
    // The second processor reads the switch the first one set.
    EXPECT_TRUE ((bool) natives::passThrough (*other, {})["enabled"]);
}
} // namespace
