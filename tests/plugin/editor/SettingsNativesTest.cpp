/*
 * Tests the settings natives through EditorWorld.call. Saved tracks and search services must be
 * replaced whole, with 0600 file and 0700 folder permissions. The saved-track limit counts
 * characters, not bytes, and folders in place of files are handled. Search services are
 * deduplicated and checked against known names. Recent tracks move from project state into a file
 * once. Further tests cover reading the gui scale file, a missing application data folder and the
 * one-line support log.
 */
#include "tests/plugin/editor/EditorWorld.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// Wraps a single value as the argument list for natives that take one argument.
juce::Array<juce::var> one (const juce::var& value)
{
    return juce::Array<juce::var> { value };
}

// Returns only the permission bits. If stat fails, info stays zeroed and the result is 0.
int modeOf (const juce::File& file)
{
    struct stat info {};
    ::stat (file.getFullPathName().toRawUTF8(), &info);
    return static_cast<int> (info.st_mode & 0777);
}

// After two saves, the file holds only the second list. The child count is 1 with and without
// hidden files, so no temporary sibling remains.
TEST (SettingsNatives, WritesReplaceTheFileWholeAndLeaveNoTemporarySibling)
{
    EditorWorld world;
    ASSERT_EQ (world.call ("setSavedTracks", one ("[\"first\"]")), juce::var (true));
    ASSERT_EQ (world.call ("setSavedTracks", one ("[\"second\"]")), juce::var (true));
    const auto file = world.settingsFile ("saved-tracks.json");
    EXPECT_EQ (file.loadFileAsString(), "[\"second\"]");
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_EQ (modeOf (file), 0600);
    EXPECT_EQ (modeOf (file.getParentDirectory()), 0700);
}

// 999996 two-byte UTF-8 characters plus [" and "] make exactly 1000000 characters, which is
// accepted and stored in 999996 * 2 + 4 bytes. 999997 ASCII characters make 1000001 characters,
// which is refused and leaves the earlier file untouched.
TEST (SettingsNatives, SavedTracksLimitCountsCharactersNotBytes)
{
    EditorWorld world;
    const auto multiByte = "[\"" + juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 999996) + "\"]";
    ASSERT_EQ (multiByte.length(), 1000000);
    EXPECT_EQ (world.call ("setSavedTracks", one (multiByte)), juce::var (true));
    EXPECT_EQ (world.settingsFile ("saved-tracks.json").getSize(), 999996 * 2 + 4);

    const auto tooLong = "[\"" + juce::String::repeatedString ("a", 999997) + "\"]";
    ASSERT_EQ (tooLong.length(), 1000001);
    EXPECT_EQ (world.call ("setSavedTracks", one (tooLong)), juce::var (false));
    EXPECT_EQ (world.settingsFile ("saved-tracks.json").loadFileAsString(), multiByte);
}

// With folders in place of the files, reads give the defaults, writes answer false and the folder
// is left where it was.
TEST (SettingsNatives, AFolderWhereAFileShouldBeReadsAsMissingAndRefusesWrites)
{
    EditorWorld world;
    ASSERT_TRUE (world.settingsFile ("search-services.json").createDirectory());
    ASSERT_TRUE (world.settingsFile ("saved-tracks.json").createDirectory());
    ASSERT_TRUE (world.settingsFile ("recents.json").createDirectory());
    EXPECT_EQ (world.call ("getSearchServices").toString(), "[\"spotify\",\"apple\",\"youtube\",\"tidal\"]");
    EXPECT_EQ (world.call ("getSavedTracks").toString(), "[]");
    EXPECT_EQ (world.call ("setSavedTracks", one ("[]")), juce::var (false));
    EXPECT_EQ (world.call ("setSearchServices", one ("[\"tidal\"]")), juce::var (false));
    EXPECT_TRUE (world.settingsFile ("saved-tracks.json").isDirectory());
}

// Repeats are dropped, keeping the order of first appearance. A list with an unknown name is
// refused as a whole and the stored list stays. A file that is not valid JSON is still answered as
// raw text.
TEST (SettingsNatives, SearchServicesAreStoredWithoutRepeats)
{
    EditorWorld world;
    EXPECT_EQ (world.call ("setSearchServices", one ("[\"youtube\",\"spotify\",\"youtube\"]")), juce::var (true));
    const auto stored = juce::JSON::parse (world.settingsFile ("search-services.json").loadFileAsString());
    EXPECT_EQ (juce::JSON::toString (stored, true), "[\"youtube\", \"spotify\"]");
    EXPECT_EQ (world.call ("setSearchServices", one ("[\"spotify\",\"napster\"]")), juce::var (false));
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (world.call ("getSearchServices").toString()), true),
               "[\"youtube\", \"spotify\"]");
    world.writeSetting ("search-services.json", "garbage");
    EXPECT_EQ (world.call ("getSearchServices").toString(), "garbage");
}

// The first read copies the project's "[1]" into recents.json. A later set updates both the file
// and the project. A list of 262148 characters is not written, so the file keeps "[2]".
TEST (SettingsNatives, RecentTracksMoveFromTheProjectIntoTheFileOnce)
{
    EditorWorld world;
    world.duoflect->setStateProperty ("recentTracks", "[1]");
    EXPECT_EQ (world.call ("getRecentTracks").toString(), "[1]");
    EXPECT_EQ (world.settingsFile ("recents.json").loadFileAsString(), "[1]");

    world.call ("setRecentTracks", one ("[2]"));
    EXPECT_EQ (world.settingsFile ("recents.json").loadFileAsString(), "[2]");
    EXPECT_EQ (world.duoflect->getStateProperty ("recentTracks", {}).toString(), "[2]");

    const auto tooLong = "[\"" + juce::String::repeatedString ("r", 262144) + "\"]";
    world.call ("setRecentTracks", one (tooLong));
    EXPECT_EQ (world.settingsFile ("recents.json").loadFileAsString(), "[2]");
}

// With no list in the project, the read answers an empty string and does not create recents.json.
TEST (SettingsNatives, AnEmptyProjectListMakesNoFile)
{
    EditorWorld world;
    EXPECT_EQ (world.call ("getRecentTracks").toString(), "");
    EXPECT_FALSE (world.settingsFile ("recents.json").exists());
}

struct ScaleFileCase
{
    const char* text;
    int answer;
};

// The stored preset number is answered as it is: digits only, saturated.
TEST (SettingsNatives, GuiScaleFileReadsDigitsOnly)
{
    // Surrounding whitespace is trimmed. A sign, a letter, a dot or an empty file gives 1. Values
    // beyond int range, such as 4294967296, saturate to 2147483647.
    const ScaleFileCase cases[] = {
        { "2", 2 }, { " 3 \n", 3 }, { "9", 9 }, { "-1", 1 }, { "3a", 1 }, { "", 1 }, { "1.0", 1 },
        { "4294967296", 2147483647 }, { "99999999999999999999", 2147483647 },
    };
    for (const auto& scaleCase : cases)
    {
        EditorWorld world;
        world.writeSetting ("gui-scale.txt", scaleCase.text);
        EXPECT_EQ (world.call ("getGuiScale"), juce::var (scaleCase.answer)) << scaleCase.text;
    }
}

// Without a roaming application data folder, reads give defaults and writes fail. setGuiScale
// still echoes 2, but getGuiScale answers 1 because nothing was stored.
TEST (SettingsNatives, NoApplicationDataFolderGivesDefaultsAndFailedWrites)
{
    EditorWorld world;
    world.sim->folders().setUnknown (platform::KnownFolder::roamingAppData);
    EXPECT_EQ (world.call ("getSavedTracks").toString(), "[]");
    EXPECT_EQ (world.call ("setSavedTracks", one ("[]")), juce::var (false));
    EXPECT_EQ (world.call ("setGuiScale", one (2)), juce::var (2));
    EXPECT_EQ (world.call ("getGuiScale"), juce::var (1));
}

// The temp folder is pointed at appData. The CR LF in the message becomes two spaces, so the text
// stays on one line. A call with no argument adds no line.
TEST (SettingsNatives, SupportLogWritesOneLinePerCall)
{
    EditorWorld world;
    world.sim->folders().set (platform::KnownFolder::temp, world.appData.path());
    world.call ("supportLog", one ("auto-match ended\r\nsecond"));
    world.call ("supportLog");
    const auto log = world.appData.child ("duoflect-support.log").loadFileAsString();
    EXPECT_EQ (juce::StringArray::fromLines (log.trimEnd()).size(), 1);
    EXPECT_TRUE (log.contains ("auto-match ended  second"));
}
} // namespace
