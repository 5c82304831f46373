/*
 * Tests how the editor window's size is stored and changed. storedSize reads gui-width.txt and
 * gui-scale.txt from the settings folder. The resizeWindow native runs a drag of the corner grip
 * through begin, move and end steps, and setGuiScale picks one of the presets 0 to 3. Each test
 * builds its own EditorWorld: its recorder supplies the mouse position, and its window records the
 * size and the count of resizes. Sizes and stored files can therefore be checked after each call.
 */
#include "tests/plugin/editor/EditorWorld.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
struct StoredCase
{
    const char* widthFile; // null: no file
    const char* presetFile;
    windowsize::Size expected;
};

TEST (WindowSizing, NewEditorOpensAtTheStoredSize)
{
    // A usable width file wins over the preset. Widths are clamped to 540..1300, and the height
    // follows at a fixed aspect: 650 gives 234 and 1000 gives 359. Without a width, presets 0 to 3
    // give widths of 540, 650, 780 and 936. A preset out of range or not a plain integer gives 650
    // x 234, though whitespace around the number is allowed.
    const StoredCase cases[] = {
        { nullptr, nullptr, { 650, 234 } },
        { nullptr, "0", { 540, 194 } },
        { nullptr, "2", { 780, 280 } },
        { nullptr, " 3 \n", { 936, 336 } },
        { nullptr, "7", { 650, 234 } },
        { nullptr, "-1", { 650, 234 } },
        { nullptr, "3a", { 650, 234 } },
        { "300", nullptr, { 540, 194 } },
        { "5000", nullptr, { 1300, 467 } },
        { "650", "3", { 650, 234 } },
        { "541", nullptr, { 541, 194 } },
        { "675", nullptr, { 675, 242 } },
        { "945", nullptr, { 945, 340 } },
        { "1000", nullptr, { 1000, 359 } },
        { "4294967296", nullptr, { 1300, 467 } },
        { "0", "2", { 780, 280 } },
    };
    for (const auto& storedCase : cases)
    {
        // A fresh world for each case starts with no settings files.
        EditorWorld world;
        if (storedCase.widthFile != nullptr)
            world.writeSetting ("gui-width.txt", storedCase.widthFile);
        if (storedCase.presetFile != nullptr)
            world.writeSetting ("gui-scale.txt", storedCase.presetFile);
        // A width of 0 counts as no width, so the preset decides. 300 is raised to 540, and
        // 4294967296 is lowered to 1300 rather than wrapping to zero.
        EXPECT_EQ (windowsize::storedSize (world.sim->folders()), storedCase.expected)
            << (storedCase.widthFile ? storedCase.widthFile : "-") << " / " << (storedCase.presetFile ? storedCase.presetFile : "-");
    }
}

TEST (WindowSizing, AFolderNamedLikeTheWidthFileCountsAsNoWidth)
{
    EditorWorld world;
    ASSERT_TRUE (world.settingsFile ("gui-width.txt").createDirectory());
    EXPECT_EQ (windowsize::storedSize (world.sim->folders()), (windowsize::Size { 650, 234 }));
}

struct GripStep
{
    const char* step;
    float mouseX, mouseY;
    int answer;
};

// The mouse is set before each step because resizeWindow takes the position from the recorder, not
// from its arguments. Each answer is the window width after that step.
void runGrip (EditorWorld& world, std::initializer_list<GripStep> steps)
{
    for (const auto& step : steps)
    {
        world.recorder.mouse = { step.mouseX, step.mouseY };
        EXPECT_EQ (world.call ("resizeWindow", { step.step }), juce::var (step.answer)) << step.step;
    }
}

TEST (WindowSizing, DraggingDownGrowsAtTheAspectAndStoresTheWidthAtTheEnd)
{
    EditorWorld world;
    // Dragging 100 px down from the begin point grows the width from 540 to 818. The width file is
    // written only when the drag ends.
    runGrip (world, { { "begin", 100, 100, 540 }, { "move", 100, 200, 818 } });
    EXPECT_FALSE (world.settingsFile ("gui-width.txt").exists());
    runGrip (world, { { "end", 100, 200, 818 } });
    EXPECT_EQ (world.window.size, (windowsize::Size { 818, 294 }));
    EXPECT_EQ (world.settingsFile ("gui-width.txt").loadFileAsString(), "818");
    // After an end, further end and move steps are ignored until a new begin.
    runGrip (world, { { "end", 500, 500, 818 }, { "move", 900, 900, 818 } });
    EXPECT_EQ (world.window.size, (windowsize::Size { 818, 294 }));
}

TEST (WindowSizing, MoveAndEndWithoutBeginChangeNothing)
{
    EditorWorld world;
    // Step names must match exactly, so an empty name or an uppercase one does nothing.
    runGrip (world, { { "move", 900, 900, 540 }, { "end", 900, 900, 540 }, { "", 900, 900, 540 }, { "END", 0, 0, 540 } });
    EXPECT_EQ (world.window.resizes, 0);
    EXPECT_FALSE (world.settingsFile ("gui-width.txt").exists());
}

TEST (WindowSizing, TheWindowStaysWithinItsLimits)
{
    EditorWorld world;
    // A move back past the start can't go below 540, and a far move right stops at 1300. The
    // height follows at the same aspect in both cases.
    runGrip (world, { { "begin", 500, 500, 540 }, { "move", 0, 0, 540 }, { "move", 5000, 0, 1300 } });
    EXPECT_EQ (world.window.size, (windowsize::Size { 1300, 467 }));
    runGrip (world, { { "move", -4000, -4000, 540 } });
    EXPECT_EQ (world.window.size, (windowsize::Size { 540, 194 }));
}

// The height rule alone asks for one pixel more at 650 x 234: a click on the
// grip without motion makes the window 651 wide.
TEST (WindowSizing, AClickWithoutMotionFollowsTheHeightRule)
{
    EditorWorld world;
    world.window.size = { 650, 234 };
    // The stored width is the one that end reports.
    runGrip (world, { { "begin", 10, 10, 650 }, { "end", 10, 10, 651 } });
    EXPECT_EQ (world.settingsFile ("gui-width.txt").loadFileAsString(), "651");
}

// The mouse position comes in logical pixels (the desktop scale is applied
// once, by JUCE): fractions are rounded before the arithmetic.
TEST (WindowSizing, FractionalMousePositionsAreRounded)
{
    EditorWorld world;
    // 100.4 and 200.6 round to 100 and 201. That makes a 101 px drag, which gives 821 instead of
    // the 818 of a 100 px drag.
    runGrip (world, { { "begin", 100.4f, 100.4f, 540 }, { "move", 100.4f, 200.6f, 821 } });
}

TEST (WindowSizing, PresetsAreAppliedAndStoredButLeaveTheWidthFile)
{
    EditorWorld world;
    world.writeSetting ("gui-width.txt", "700");
    // setGuiScale answers with the preset actually applied and resizes the window at once. The
    // width file is left as it was.
    EXPECT_EQ (world.call ("setGuiScale", { 3 }), juce::var (3));
    EXPECT_EQ (world.window.size, (windowsize::Size { 936, 336 }));
    EXPECT_EQ (world.settingsFile ("gui-scale.txt").loadFileAsString(), "3");
    EXPECT_EQ (world.settingsFile ("gui-width.txt").loadFileAsString(), "700");
    // A preset out of range is replaced by 1, and 1 is what is applied, reported and later read
    // back by getGuiScale.
    EXPECT_EQ (world.call ("setGuiScale", { 5 }), juce::var (1));
    EXPECT_EQ (world.window.size, (windowsize::Size { 650, 234 }));
    EXPECT_EQ (world.call ("getGuiScale"), juce::var (1));
}
} // namespace

namespace
{
struct ScaleArgumentCase
{
    juce::var argument;
    int applied;
};

// Only a number with an integer value in 0..3 picks a preset; every other
// number, however large, is the default preset 1.
TEST (WindowSizing, PresetArgumentsBeyondTheIntegersPickTheDefault)
{
    // Large integers must not wrap in 32 bits: 4294967298 would wrap to 2, yet it applies the
    // default. Fractions are truncated, so 2.9 applies 2, and numeric text is read as its number.
    const ScaleArgumentCase cases[] = {
        { juce::var ((juce::int64) 4294967298LL), 1 },
        { juce::var ((juce::int64) -4294967295LL), 1 },
        { "4294967298", 1 },
        { 1e300, 1 },
        { -1e300, 1 },
        { std::numeric_limits<double>::quiet_NaN(), 1 },
        { std::numeric_limits<double>::infinity(), 1 },
        { 2147483648.0, 1 },
        { 2.9, 2 },
        { 3, 3 },
        { "0", 0 },
    };
    for (const auto& scaleCase : cases)
    {
        EditorWorld world;
        EXPECT_EQ (world.call ("setGuiScale", { scaleCase.argument }), juce::var (scaleCase.applied)) << scaleCase.argument.toString();
        // The stored preset always equals the applied one, so an argument that isn't accepted
        // writes 1 to gui-scale.txt.
        EXPECT_EQ (world.settingsFile ("gui-scale.txt").loadFileAsString(), juce::String (scaleCase.applied));
    }
}
} // namespace
