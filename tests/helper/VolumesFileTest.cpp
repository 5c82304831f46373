/*
 * Checks the pass-through volumes file. It covers the near-equality rule for volumes, an exact
 * save and load round trip in a tab-separated line format with owner-only permissions, and which
 * lines loading skips. It also checks that pipes, devices, folders and oversized files load as
 * empty without blocking or reading much, that saving replaces the file whole, and where the file
 * lives.
 */
#include "helper/VolumesFile.h"
#include "platform/sim/SimFolders.h"
#include "tests/support/BytesRead.h"
#include "tests/support/StuckReaderRescue.h"
#include "tests/support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace
{
using ::testing::ElementsAre;
using ::testing::Pair;

// Binary mode keeps the \r\n line ends, so the comparisons see the exact bytes on disk.
std::string contentsOf (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile (const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out (path, std::ios::binary);
    out << text;
}

// Both fields are compared with exact float equality, so a round trip must give back the very
// floats that were saved.
MATCHER_P2 (IsSaved, turnedDown, own, "")
{
    return arg.turnedDown == turnedDown && arg.own == own;
}

class VolumesFileTest : public ::testing::Test
{
protected:
    testsupport::TemporaryFolder folder;
    // Each test gets a fresh folder, so no file is left over from another test.
    std::filesystem::path file = folder.path() / "pass-through-volumes.txt";
};

TEST_F (VolumesFileTest, NearlyEqualMeansWithinOnePercentOrATenMillionth)
{
    EXPECT_TRUE (helper::nearlyEqualVolume (1e-5f, 1e-5f));
    // 1.0099e-5 is 0.99% away from 1e-5 and counts as equal, 1.02e-5 is 2% away and does not; near
    // zero, 1e-7 is within the absolute bound and 2e-7 is not.
    EXPECT_TRUE (helper::nearlyEqualVolume (1e-5f, 1.0099e-5f));
    EXPECT_FALSE (helper::nearlyEqualVolume (1e-5f, 1.02e-5f));
    EXPECT_TRUE (helper::nearlyEqualVolume (0.0f, 1e-7f));
    EXPECT_FALSE (helper::nearlyEqualVolume (0.0f, 2e-7f));
    EXPECT_FALSE (helper::nearlyEqualVolume (1e-5f, 0.5f));
}

TEST_F (VolumesFileTest, RoundTripsExactlyInTheSystemsLineFormat)
{
    // Braces, pipes, backslashes and percent signs in a key must survive unchanged as the line's
    // last field.
    ASSERT_TRUE (helper::saveVolumesFile (file, { { "{0.0.0.00000000}.{abc}|\\Device\\Spotify.exe%b{1}", { 7.5e-6f, 0.75f } },
                                                  { "b", { 1e-5f, 1.0f } } }));
    // Each line holds the turned-down volume, the own volume and the key, separated by tabs and
    // ended by \r\n; nine significant digits (7.5e-6f prints as 7.49999981e-06) are enough to read
    // back the same float, and 1.0 prints as 1.
    EXPECT_EQ (contentsOf (file), "7.49999981e-06\t0.75\t{0.0.0.00000000}.{abc}|\\Device\\Spotify.exe%b{1}\r\n"
                                  "9.99999975e-06\t1\tb\r\n");
    // Entries load back ordered by key: "b" (0x62) sorts before "{" (0x7B).
    EXPECT_THAT (helper::loadVolumesFile (file),
                 ElementsAre (Pair ("b", IsSaved (1e-5f, 1.0f)),
                              Pair ("{0.0.0.00000000}.{abc}|\\Device\\Spotify.exe%b{1}", IsSaved (7.5e-6f, 0.75f))));
    struct stat info {};
    ASSERT_EQ (::stat (file.c_str(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
}

TEST_F (VolumesFileTest, SkipsMalformedLinesAndKeepsTheLastOfRepeatedIdentifiers)
{
    // The lines with no tabs, two fields, a non-number, NaN, an own volume of 7 or an empty key
    // must all be skipped, and both \r\n and bare \n must end a line.
    writeFile (file, "1e-05\t0.5\tkept\r\n"
                     "1e-05 0.5 no-tabs\r\n"
                     "1e-05\t0.5\r\n"
                     "x\t0.5\tnot-a-number\n"
                     "1e-05\tnan\tnot-finite\n"
                     "1e-05\t7\tout-of-range\n"
                     "1e-05\t0.5\t\r\n"
                     "2e-06\t0.2\trepeated\n"
                     "3e-06\t0.3\trepeated\n"
                     "4e-06\t0.4\tlast line without an end");
    // The later "repeated" line wins with 3e-6 and 0.3, and a final line with no line end still
    // loads.
    EXPECT_THAT (helper::loadVolumesFile (file),
                 ElementsAre (Pair ("kept", IsSaved (1e-5f, 0.5f)),
                              Pair ("last line without an end", IsSaved (4e-6f, 0.4f)),
                              Pair ("repeated", IsSaved (3e-6f, 0.3f))));
    EXPECT_TRUE (helper::loadVolumesFile (folder.path() / "missing.txt").empty());
}

std::string repeated (const std::string& text, std::size_t times)
{
    std::string result;
    for (std::size_t i = 0; i < times; ++i)
        result += text;
    return result;
}

TEST_F (VolumesFileTest, LinesOfMoreThan2048CharactersAreSkipped)
{
    // "1e-05\t0.5\t" is 10 characters; the keys are two bytes a character.
    const auto longestKey = repeated ("\xc3\xa9", 2038);
    // The first line is 10 + 2038 = 2048 characters (4086 bytes) and is kept, so the limit counts
    // characters; the second, at 2049, is dropped while "after" still loads.
    const auto tooLongKey = repeated ("\xc3\xa8", 2039);
    writeFile (file, "1e-05\t0.5\t" + longestKey + "\r\n" + "1e-05\t0.5\t" + tooLongKey + "\r\n"
                         + "1e-05\t0.5\tafter\r\n");
    // "after" sorts first because the UTF-8 lead byte 0xC3 is above any ASCII letter.
    EXPECT_THAT (helper::loadVolumesFile (file),
                 ElementsAre (Pair ("after", IsSaved (1e-5f, 0.5f)), Pair (longestKey, IsSaved (1e-5f, 0.5f))));
}

TEST_F (VolumesFileTest, PipesDevicesFoldersAndHugeFilesReadAsEmptyAtOnce)
{
    const auto at = [&] (const char* name) { return folder.path() / name; };
    // With no writer, opening this pipe for reading would block.
    ASSERT_EQ (::mkfifo (at ("pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink ("/dev/zero", at ("zero"));
    std::filesystem::create_directory (at ("folder"));
    {
        std::ofstream sparse (at ("sparse"), std::ios::binary);
    }
    // 2 << 30 bytes is a 2 GiB sparse file.
    std::filesystem::resize_file (at ("sparse"), std::uintmax_t { 2 } << 30);
    // Real lines, but more of them than any helper writes.
    writeFile (at ("huge"), repeated ("1e-05\t0.5\t" + repeated ("k", 1000) + "\r\n", 1100));

    for (const char* name : { "pipe", "zero", "folder", "sparse", "huge" })
    {
        // A blocked open of the pipe is freed by its writer end after two
        // seconds; no more than the file's room is ever read.
        bool neededFreeing = false;
        const auto bytesRead = testsupport::bytesReadBy ([&] {
            neededFreeing = testsupport::readNeededFreeing (
                at ("pipe"), [&] { EXPECT_TRUE (helper::loadVolumesFile (at (name)).empty()) << name; }, std::chrono::seconds (2));
        });
        EXPECT_FALSE (neededFreeing) << name;
        EXPECT_GE (bytesRead, 0) << "the system does not count bytes read";
        // 2 << 20 is 2 MiB, a thousandth of the sparse file's size, so the loader must not read an
        // oversized file through.
        EXPECT_LE (bytesRead, int64_t { 2 } << 20) << name;
    }
}

TEST_F (VolumesFileTest, ReplacesTheFileWholeInsteadOfRewritingItInPlace)
{
    ASSERT_TRUE (helper::saveVolumesFile (file, { { "old", { 1e-5f, 1.0f } } }));
    const std::string before = contentsOf (file);
    // A second name for the old file: had the file been truncated and
    // rewritten in place, this would show the new contents (or none).
    const auto oldLink = folder.path() / "old-link";
    std::filesystem::create_hard_link (file, oldLink);
    // This is the temporary name the save is expected to write through; the stale copy must be
    // replaced and must be gone once the save ends.
    writeFile (folder.path() / ".pass-through-volumes.txt.tmp", "left by a crash");

    ASSERT_TRUE (helper::saveVolumesFile (file, { { "new", { 5e-6f, 0.5f } } }));
    EXPECT_EQ (contentsOf (oldLink), before);
    EXPECT_EQ (contentsOf (file), "4.99999987e-06\t0.5\tnew\r\n");
    EXPECT_FALSE (std::filesystem::exists (folder.path() / ".pass-through-volumes.txt.tmp"));

    // Saving no entries removes the file rather than leaving an empty one.
    ASSERT_TRUE (helper::saveVolumesFile (file, {}));
    EXPECT_FALSE (std::filesystem::exists (file));
}

TEST_F (VolumesFileTest, LivesInTheLocalAppDataFolderOfTheMaker)
{
    platform::sim::SimFolders folders;
    // With no local app data folder known, there is no path at all.
    EXPECT_FALSE (helper::passThroughVolumesPath (folders));
    folders.set (platform::KnownFolder::localAppData, folder.path() / "local");
    const auto path = helper::passThroughVolumesPath (folders);
    ASSERT_TRUE (path);
    EXPECT_EQ (*path, folder.path() / "local" / "Quorvale Ruvezud" / "pass-through-volumes.txt");
    // Asking for the path also creates the folder that will hold the file.
    EXPECT_TRUE (std::filesystem::is_directory (path->parent_path()));
}
} // namespace
