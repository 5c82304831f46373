/*
 * Tests reading small settings files from a settings folder under roaming application data, which
 * the simulated folders point at a fresh temporary folder. readIntegerSetting returns the trimmed
 * digits of the file, clamps overflow to the largest int, and returns the given default otherwise.
 * readSwitchSetting is on only for the value one. The process-wide flags are read once and then
 * kept as single objects. Pipes, devices, huge and over-long files give the default without
 * blocking and without reading more than a little.
 */
#include "plugin/processor/PassThroughFlags.h"
#include "plugin/processor/SettingsFolder.h"

#include "platform/sim/SimFolders.h"
#include "tests/plugin/processor/TempFolder.h"
#include "tests/support/BytesRead.h"
#include "tests/support/StuckReaderRescue.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <utility>

namespace
{
class SettingsFolderTest : public ::testing::Test
{
protected:
    // Every test reads through folders, whose roaming application data is the temporary folder, so
    // no real user setting is touched.
    SettingsFolderTest() { folders.set (platform::KnownFolder::roamingAppData, appData.path()); }

    void writeSetting (const juce::String& name, const juce::String& text)
    {
        // The settings subfolder is created here because looking up a settings file creates
        // nothing.
        auto file = appData.child ("Duoflect").getChildFile (name);
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (text));
    }

    TempFolder appData;
    platform::sim::SimFolders folders;
};

struct IntegerCase
{
    const char* text;
    int expected;
};

TEST_F (SettingsFolderTest, IntegerFilesReadAsTheirDigitsOrTheDefault)
{
    // Whitespace around the digits is trimmed and leading zeros are accepted. A sign, decimal
    // point, letter or inner space makes the whole text invalid and gives -5. Values past
    // 2147483647 are clamped to it rather than falling back to -5.
    const IntegerCase cases[] = {
        { "3", 3 },
        { "  3  ", 3 },
        { "3\r\n", 3 },
        { "\t42\n", 42 },
        { "0", 0 },
        { "007", 7 },
        { "", -5 },
        { "   ", -5 },
        { "3a", -5 },
        { "3 4", -5 },
        { "+3", -5 },
        { "-3", -5 },
        { "1.0", -5 },
        { "true", -5 },
        { "2147483647", 2147483647 },
        { "2147483648", 2147483647 },
        { "99999999999999999999999999", 2147483647 },
    };
    for (const auto& c : cases)
    {
        writeSetting ("gui-width.txt", c.text);
        EXPECT_EQ (settings::readIntegerSetting (folders, -5, "gui-width.txt"), c.expected) << "text \"" << c.text << "\"";
    }
}

TEST_F (SettingsFolderTest, MissingFileOrAFolderOfThatNameReadsAsTheDefault)
{
    EXPECT_EQ (settings::readIntegerSetting (folders, 1, "gui-scale.txt"), 1);
    // A directory with the setting's name is present but is not a readable file, so the default is
    // still returned.
    ASSERT_TRUE (appData.child ("Duoflect/gui-scale.txt").createDirectory());
    EXPECT_EQ (settings::readIntegerSetting (folders, 1, "gui-scale.txt"), 1);
}

TEST_F (SettingsFolderTest, PipesDevicesAndHugeFilesReadAsTheDefaultAtOnce)
{
    const auto folder = appData.child ("Duoflect");
    ASSERT_TRUE (folder.createDirectory());
    const auto path = [&] (const char* name) { return folder.getChildFile (name).getFullPathName().toStdString(); };

    // Opening a FIFO that has no writer blocks, which is why a blocked open is freed after two
    // seconds below.
    ASSERT_EQ (::mkfifo (path ("pipe.txt").c_str(), 0600), 0);
    // /dev/zero never ends, so a reader without a size limit would never return.
    ASSERT_EQ (::symlink ("/dev/zero", path ("zero.txt").c_str()), 0);
    const int sparse = ::open (path ("sparse.txt").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE (sparse, 0);
    // A sparse file of 1 << 30 bytes has a huge size but takes almost no disk.
    ASSERT_EQ (::ftruncate (sparse, off_t { 1 } << 30), 0);
    ::close (sparse);
    // 81 bytes whose trimmed value would be 1 still read as the default 7, so the reader refuses a
    // file that long.
    writeSetting ("padded.txt", juce::String::repeatedString (" ", 80) + "1");
    writeSetting ("target.txt", "1");
    // A symbolic link to an ordinary file is followed and reads as 1.
    ASSERT_EQ (::symlink (path ("target.txt").c_str(), path ("link.txt").c_str()), 0);

    const std::pair<const char*, int> cases[] = {
        { "pipe.txt", 7 }, { "zero.txt", 7 }, { "sparse.txt", 7 }, { "padded.txt", 7 }, { "link.txt", 1 },
    };
    for (const auto& [name, expected] : cases)
    {
        // A blocked open of the pipe is freed by its writer end after two
        // seconds; a setting is a few bytes, and no more is ever read.
        bool neededFreeing = false;
        // bytesReadBy counts what the process read during the call. The 64 KiB ceiling below shows
        // that none of these files is read whole.
        const auto bytesRead = testsupport::bytesReadBy ([&] {
            neededFreeing = testsupport::readNeededFreeing (
                path ("pipe.txt"), [&] { EXPECT_EQ (settings::readIntegerSetting (folders, 7, name), expected) << name; },
                std::chrono::seconds (2));
        });
        EXPECT_FALSE (neededFreeing) << name;
        EXPECT_GE (bytesRead, 0) << "the system does not count bytes read";
        EXPECT_LE (bytesRead, 64 * 1024) << name;
    }
}

TEST_F (SettingsFolderTest, NoApplicationDataFolderMeansNoFileAndTheDefault)
{
    folders.setUnknown (platform::KnownFolder::roamingAppData);
    // Without a known folder, settingsFile returns a default juce::File and the read falls back to
    // 9.
    EXPECT_EQ (settings::settingsFile (folders, "pass-through.txt"), juce::File());
    EXPECT_EQ (settings::readIntegerSetting (folders, 9, "pass-through.txt"), 9);
}

TEST_F (SettingsFolderTest, SettingsLiveInTheDuoflectFolderOfRoamingAppData)
{
    EXPECT_EQ (settings::settingsFile (folders, "gui-scale.txt"), appData.child ("Duoflect/gui-scale.txt"));
    EXPECT_FALSE (appData.child ("Duoflect").exists()); // looking up a file creates nothing
}

TEST_F (SettingsFolderTest, OnlyExactlyOneSwitchesOn)
{
    // Only text whose trimmed digits equal exactly one switches on, so 01 and " 1 " count while 2,
    // -1, 1.0 and the empty text do not.
    const std::pair<const char*, bool> cases[] = { { "1", true },   { "1\n", true },  { "01", true },  { " 1 ", true },
                                                   { "2", false },  { "1x", false },  { "1.0", false }, { "-1", false },
                                                   { "true", false }, { "", false }, { "0", false } };
    for (const auto& [text, expected] : cases)
    {
        writeSetting (settings::passThroughFileName, text);
        EXPECT_EQ (settings::readSwitchSetting (folders, settings::passThroughFileName), expected) << "text \"" << text << "\"";
    }
}

TEST_F (SettingsFolderTest, TheProcessWideFlagsAreReadOnceAtFirstUse)
{
    writeSetting (settings::passThroughFileName, "1\n");
    writeSetting (settings::keepPlayingFileName, "0");
    // Both calls return references to process-wide objects. The values match the files written
    // just above only if no earlier call in this process has already read them.
    auto& passThrough = settings::passThroughEnabledFlag (folders);
    auto& keepPlaying = settings::keepPlayingFlag (folders);
    EXPECT_TRUE (passThrough);
    EXPECT_FALSE (keepPlaying);

    // Later changes of the files are not read again; the flag is one object.
    writeSetting (settings::passThroughFileName, "0");
    EXPECT_TRUE (settings::passThroughEnabledFlag (folders));
    // Assigning through the reference changes what every later call returns, which shows that the
    // flag is one stored object and not a fresh read.
    passThrough = false;
    EXPECT_FALSE (settings::passThroughEnabledFlag (folders));
    EXPECT_EQ (&settings::keepPlayingFlag (folders), &keepPlaying);
}
} // namespace
