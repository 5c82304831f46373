#include "platform/PrivateFiles.h"
#include "tests/platform/LinuxTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace
{
using platform::createPrivateFile;
using platform::createPrivateFolder;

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
    const auto deep = existing / "a" / "b";

    EXPECT_TRUE (createPrivateFolder (deep));
    EXPECT_EQ (modeOf (existing), 0755u);
    EXPECT_EQ (modeOf (existing / "a"), 0700u);
    EXPECT_EQ (modeOf (deep), 0700u);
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
    EXPECT_EQ (modeOf (target), 0644u);
    EXPECT_FALSE (createPrivateFile (folder.path()));
    EXPECT_FALSE (createPrivateFile (pipe));
    EXPECT_FALSE (createPrivateFile (folder.path() / "missing-folder" / "file"));
}

TEST_F (PrivateFilesTest, FileOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file away needs root";
    const auto file = folder.path() / "foreign";
    std::ofstream (file) << "theirs";
    ASSERT_EQ (::chown (file.c_str(), 65534, 65534), 0);
    ASSERT_EQ (::chmod (file.c_str(), 0644), 0);

    EXPECT_FALSE (createPrivateFile (file));
    EXPECT_EQ (modeOf (file), 0644u);
}
} // namespace
