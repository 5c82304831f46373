/*
 * Tests createPrivateFolder, createPrivateFile, readOwnPlainFile and replacePrivateFile inside a
 * temporary folder. Each test checks modes read with lstat, file contents, and refusals of links,
 * folders, pipes, missing parents and another user's file. The fixture clears the umask for each
 * test and restores it afterwards, so the modes observed are exactly those the code creates or
 * sets. The last test forks three writers that keep replacing one file while the parent reads it,
 * and counts any read that matches none of the texts.
 */
#include "platform/PrivateFiles.h"
#include "tests/platform/LinuxTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <fstream>
#include <sstream>

namespace
{
using platform::createPrivateFile;
using platform::createPrivateFolder;
using platform::readOwnPlainFile;

// lstat reports a link's own mode, not its target's. 07777 keeps the permission and special bits,
// and a failed lstat gives 0xffffffff, which matches no expected mode.
unsigned modeOf (const std::filesystem::path& path)
{
    struct stat info {};
    return ::lstat (path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0xffffffffu;
}

std::string contentsOf (const std::filesystem::path& path)
{
    std::ifstream stream (path);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

class PrivateFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE (folder.path().empty());
        // With umask 0 the test's own mkdir 0755 really gives 0755, and any mode the functions
        // leave to the umask shows up unmasked.
        previousMask = ::umask (0);
    }
    void TearDown() override { ::umask (previousMask); }

    testsupport::TemporaryFolder folder;
    mode_t previousMask = 0;
};

TEST_F (PrivateFilesTest, NewFoldersAreUserOnlyAndExistingOnesAreLeftAsTheyAre)
{
    const auto existing = folder.path() / "existing";
    ASSERT_EQ (::mkdir (existing.c_str(), 0755), 0);
    // Only "existing" is there; "a" and "b" must both be created.
    const auto deep = existing / "a" / "b";

    EXPECT_TRUE (createPrivateFolder (deep));
    // An existing ancestor keeps its 0755, while the new ones become 0700.
    EXPECT_EQ (modeOf (existing), 0755u);
    EXPECT_EQ (modeOf (existing / "a"), 0700u);
    EXPECT_EQ (modeOf (deep), 0700u);
    // Calling it again on a folder that already exists still succeeds.
    EXPECT_TRUE (createPrivateFolder (deep));
}

TEST_F (PrivateFilesTest, FolderCannotBeMadeWhereAFileStands)
{
    const auto file = folder.path() / "file";
    std::ofstream (file) << "x";
    EXPECT_FALSE (createPrivateFolder (file));
    EXPECT_FALSE (createPrivateFolder (file / "below"));
    EXPECT_FALSE (createPrivateFolder (""));
}

TEST_F (PrivateFilesTest, NewFileIsEmptyAndUserOnly)
{
    const auto file = folder.path() / "new.txt";
    EXPECT_TRUE (createPrivateFile (file));
    EXPECT_EQ (modeOf (file), 0600u);
    EXPECT_EQ (std::filesystem::file_size (file), 0u);
}

TEST_F (PrivateFilesTest, ExistingFileKeepsItsContentsAndBecomesUserOnly)
{
    const auto file = folder.path() / "log.txt";
    // The file gets contents and a wide 0666 mode, to show that the mode is tightened without
    // truncating the file.
    std::ofstream (file) << "earlier line\n";
    ASSERT_EQ (::chmod (file.c_str(), 0666), 0);

    EXPECT_TRUE (createPrivateFile (file));
    EXPECT_EQ (modeOf (file), 0600u);
    EXPECT_EQ (contentsOf (file), "earlier line\n");
}

TEST_F (PrivateFilesTest, LinksFoldersAndPipesAreRefused)
{
    const auto target = folder.path() / "target";
    std::ofstream (target) << "keep";
    ASSERT_EQ (::chmod (target.c_str(), 0644), 0);
    const auto link = folder.path() / "link";
    std::filesystem::create_symlink (target, link);
    const auto pipe = folder.path() / "pipe";
    ASSERT_EQ (::mkfifo (pipe.c_str(), 0600), 0);

    EXPECT_FALSE (createPrivateFile (link));
    // The refusal leaves the link's target untouched, so the link was not followed.
    EXPECT_EQ (modeOf (target), 0644u);
    EXPECT_FALSE (createPrivateFile (folder.path()));
    EXPECT_FALSE (createPrivateFile (pipe));
    // A missing parent folder is not created, so the call fails.
    EXPECT_FALSE (createPrivateFile (folder.path() / "missing-folder" / "file"));
}

TEST_F (PrivateFilesTest, FileOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file away needs root";
    const auto file = folder.path() / "foreign";
    std::ofstream (file) << "theirs";
    // Hands the file to a user and group other than the test's own, which only root may do.
    ASSERT_EQ (::chown (file.c_str(), 65534, 65534), 0);
    ASSERT_EQ (::chmod (file.c_str(), 0644), 0);

    EXPECT_FALSE (createPrivateFile (file));
    EXPECT_EQ (modeOf (file), 0644u);
}
TEST_F (PrivateFilesTest, OwnPlainFilesAreReadUpToTheLimitAndNothingElse)
{
    const auto path = [this] (const char* name) { return folder.path() / name; };
    std::ofstream (path ("exact")) << "12345678";
    std::ofstream (path ("longer")) << "123456789";
    std::ofstream (path ("empty"));
    std::filesystem::create_symlink (path ("exact"), path ("link"));
    std::filesystem::create_symlink ("/dev/zero", path ("zero"));
    ASSERT_EQ (::mkfifo (path ("pipe").c_str(), 0600), 0);
    ASSERT_EQ (::mkdir (path ("folder").c_str(), 0700), 0);
    const int sparse = ::open (path ("sparse").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE (sparse, 0);
    // Shifting 1 left by 32 gives a sparse file of 4 GiB: far over the 8-byte limit, without using
    // that much disk.
    ASSERT_EQ (::ftruncate (sparse, off_t { 1 } << 32), 0);
    ::close (sparse);

    // With a limit of 8, the 8-byte file is read whole and the 9-byte one is refused rather than
    // cut short. The link to an own file is followed, and the link to /dev/zero, a pipe, a folder,
    // the sparse file and a missing name all give nullopt.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        { "exact", "12345678" }, { "empty", "" },          { "link", "12345678" },
        { "longer", std::nullopt }, { "zero", std::nullopt }, { "pipe", std::nullopt },
        { "folder", std::nullopt }, { "sparse", std::nullopt }, { "missing", std::nullopt },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ (readOwnPlainFile (path (name), 8), expected) << name;
}
// Each writer replaces the file again and again while this process reads it:
// every read finds one writer's text whole.
TEST_F (PrivateFilesTest, WritersInSeveralProcessesAtOnceEachLeaveAWholeFile)
{
    const auto file = folder.path() / "shared.json";
    // The three texts differ in length and letter, so a torn or mixed file equals none of them.
    const std::vector<std::string> texts { std::string (300000, 'a'), std::string (200000, 'b'), std::string (100000, 'c') };
    ASSERT_TRUE (platform::replacePrivateFile (file, texts[0]));

    std::vector<pid_t> writers;
    for (const auto& text : texts)
    {
        const auto pid = ::fork();
        ASSERT_GE (pid, 0);
        if (pid == 0)
        {
            // Each child replaces the file 150 times, then leaves through _exit so it skips the
            // test framework's exit handlers and the parent's destructors.
            for (int round = 0; round < 150; ++round)
                platform::replacePrivateFile (file, text);
            ::_exit (0);
        }
        writers.push_back (pid);
    }

    int reads = 0, torn = 0;
    // The parent keeps reading until every writer has been reaped. WNOHANG lets the reads go on
    // while writers are still running.
    while (! writers.empty())
    {
        const auto seen = contentsOf (file);
        ++reads;
        torn += std::find (texts.begin(), texts.end(), seen) == texts.end() ? 1 : 0;
        std::erase_if (writers, [] (pid_t pid) { return ::waitpid (pid, nullptr, WNOHANG) == pid; });
    }
    EXPECT_EQ (torn, 0) << "of " << reads << " reads";
    // Once all writers are done, the file still holds one whole text.
    EXPECT_NE (std::find (texts.begin(), texts.end(), contentsOf (file)), texts.end());
}
} // namespace
