/*
 * Tests the support log. formatLine stamps a message with local time and its offset, turns line
 * breaks into spaces and cuts the message at 400 characters. writeSupportLog appends CRLF-ended
 * lines to a file in the temporary folder and keeps it at mode 0600. It restarts the file once it
 * grows past restartAboveBytes and drops the line quietly when the file cannot be found or opened.
 * ScopedTimeZone sets TZ for one scope, and each fixture starts in UTC with a simulated clock and
 * its own temporary folder.
 */
#include "plugin/processor/SupportLog.h"

#include "platform/sim/SimClock.h"
#include "platform/sim/SimFolders.h"
#include "tests/plugin/processor/TempFolder.h"
#include "tests/support/EnvironmentGuard.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

namespace
{
// 2023-11-14 22:13:20.042 UTC
constexpr juce::int64 instantMs = 1'700'000'000'042;

class ScopedTimeZone
{
public:
    // tzset makes the C library reread TZ at once; without it, local-time conversion could keep
    // using the previous zone.
    explicit ScopedTimeZone (const char* zone)
    {
        environment.set ("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        // The environment is restored before tzset so that the library reloads the original zone.
        environment.restore();
        tzset();
    }

private:
    testsupport::EnvironmentGuard environment;
};

class SupportLogTest : public ::testing::Test
{
protected:
    SupportLogTest() { folders.set (platform::KnownFolder::temp, temp.path()); }

    juce::File log() const { return temp.child (supportlog::fileName); }

    // utc is declared first, so it is built before the other members and destroyed after them,
    // keeping UTC for the whole test.
    ScopedTimeZone utc { "UTC0" };
    TempFolder temp;
    platform::sim::SimFolders folders;
    platform::sim::SimClock clock;
};

TEST_F (SupportLogTest, LineIsLocalTimeWithOffsetOnceTwoSpacesAndTheMessage)
{
    // POSIX TZ offsets count hours west of UTC as positive. ABC+03:30 is three and a half hours
    // behind, so 22:13:20 becomes 18:43:20 and is written with -03:30. DEF-05:45 is ahead, so it
    // becomes 03:58:20 on the next day with +05:45.
    const struct
    {
        const char* zone;
        const char* expected;
    } cases[] = {
        { "UTC0", "2023-11-14T22:13:20.042Z  pass-through: hello\n" },
        { "ABC+03:30", "2023-11-14T18:43:20.042-03:30  pass-through: hello\n" },
        { "DEF-05:45", "2023-11-15T03:58:20.042+05:45  pass-through: hello\n" },
    };
    for (const auto& c : cases)
    {
        const ScopedTimeZone zone (c.zone);
        EXPECT_EQ (supportlog::formatLine (juce::Time (instantMs), "pass-through: hello"), juce::String (c.expected)) << c.zone;
    }
}

TEST_F (SupportLogTest, LineBreaksBecomeSpacesAndTheMessageIsCutAt400Characters)
{
    const auto line = [] (const juce::String& message) {
        // Keeps only what follows the UTC stamp's Z and the two spaces, which is the cleaned
        // message and its newline.
        return supportlog::formatLine (juce::Time (instantMs), message).fromFirstOccurrenceOf ("Z  ", false, false);
    };
    EXPECT_EQ (line ("one\ntwo"), "one two\n");
    // \r and \n each become a space, so a CRLF break gives two spaces.
    EXPECT_EQ (line ("one\r\ntwo"), "one  two\n");
    EXPECT_EQ (line (""), "\n");
    const juce::String accented (juce::CharPointer_UTF8 ("\xc3\xa9")); // counted as one character, two bytes
    // The cut counts characters, not bytes: 400 two-byte characters survive whole and the 401st
    // character is dropped.
    EXPECT_EQ (line (juce::String::repeatedString (accented, 400) + "x"), juce::String::repeatedString (accented, 400) + "\n");
    EXPECT_EQ (line (juce::String::repeatedString ("b", 400)), juce::String::repeatedString ("b", 400) + "\n");
}

TEST_F (SupportLogTest, WritesLinesEndingInCrLfToTheTemporaryFolder)
{
    clock.setUnixMs ((double) instantMs);
    supportlog::writeSupportLog (folders, clock, "first\nline");
    supportlog::writeSupportLog (folders, clock, "second");
    // formatLine ends the line in \n, but the file receives \r\n.
    EXPECT_EQ (log().loadFileAsString(), "2023-11-14T22:13:20.042Z  first line\r\n2023-11-14T22:13:20.042Z  second\r\n");
}

TEST_F (SupportLogTest, RestartsOnlyAboveTheSizeLimit)
{
    clock.setUnixMs ((double) instantMs);
    const auto expectedLine = juce::String ("2023-11-14T22:13:20.042Z  next\r\n");

    // A file of exactly restartAboveBytes is kept and appended to; one byte more makes the next
    // write replace the whole file with just the new line.
    ASSERT_TRUE (log().replaceWithText (juce::String::repeatedString ("a", (int) supportlog::restartAboveBytes)));
    supportlog::writeSupportLog (folders, clock, "next");
    EXPECT_EQ (log().getSize(), supportlog::restartAboveBytes + expectedLine.length());

    ASSERT_TRUE (log().replaceWithText (juce::String::repeatedString ("a", (int) supportlog::restartAboveBytes + 1)));
    supportlog::writeSupportLog (folders, clock, "next");
    EXPECT_EQ (log().loadFileAsString(), expectedLine);
}

TEST_F (SupportLogTest, TheLogIsReadableByItsUserOnlyWhateverTheUmask)
{
    // With umask 0 nothing is masked off, so a result of 0600 shows that the code sets that mode
    // itself instead of relying on the umask.
    const auto previous = ::umask (0);
    supportlog::writeSupportLog (folders, clock, "new");
    const auto mode = [this] {
        struct stat info {};
        // If stat fails, mode returns 0777 so that the check fails instead of passing.
        return ::stat (log().getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & 07777) : 0777u;
    };
    EXPECT_EQ (mode(), 0600u);

    // An existing log of someone's making is tightened; a restart keeps it private.
    ASSERT_TRUE (log().replaceWithText (juce::String::repeatedString ("a", (int) supportlog::restartAboveBytes + 1)));
    // A log that is over the limit and readable by group and others must come out of the restart
    // as 0600, holding only the new line.
    ASSERT_EQ (::chmod (log().getFullPathName().toRawUTF8(), 0644), 0);
    supportlog::writeSupportLog (folders, clock, "restarted");
    ::umask (previous);
    EXPECT_EQ (mode(), 0600u);
    EXPECT_TRUE (log().loadFileAsString().endsWith ("restarted\r\n"));
    EXPECT_LT (log().getSize(), 100);
}

TEST_F (SupportLogTest, NoTemporaryFolderLosesTheLineQuietly)
{
    folders.setUnknown (platform::KnownFolder::temp);
    supportlog::writeSupportLog (folders, clock, "lost");
    EXPECT_FALSE (log().exists());
    // logFile returns a default juce::File when the temporary folder is unknown.
    EXPECT_EQ (supportlog::logFile (folders), juce::File());
}

TEST_F (SupportLogTest, AnUnwritableLogLosesTheLineQuietly)
{
    // A directory sits at the log's path, so the write cannot open a file there. It must neither
    // throw nor remove the directory.
    ASSERT_TRUE (log().createDirectory()); // a folder where the file should be
    supportlog::writeSupportLog (folders, clock, "lost");
    EXPECT_TRUE (log().isDirectory());
}
} // namespace
