/*
 * Tests what writeFloatWav reports and the sizes it writes. A write cut short by a lowered
 * file-size limit returns false, and a retry without the limit writes the full file. An empty
 * recording is only the header, and a path into a missing folder fails.
 */
#include "helper/FloatWavFile.h"
#include "tests/helper/HelperTestWorld.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace
{
using testsupport::TemporaryFolder;

// Lowers the file-size limit of this process for the life of the object, so
// that a write fails part-way as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        // Left at its default, SIGXFSZ would end the process once a write passes the limit;
        // ignored, the write fails with an error instead.
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &previous);
        rlimit lowered = previous;
        lowered.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

TEST (FloatWavFile, WriteThatFailsPartWayIsReported)
{
    TemporaryFolder folder;
    // 200000 samples, 800000 bytes of data, far past the 4096-byte limit.
    const std::vector<float> frames (2 * 100000, 0.25f);
    bool written = true;
    {
        FileSizeLimit limit (4096);
        // The limit is lifted at the end of this block, before the retry below.
        written = helper::writeFloatWav (folder.path() / "capture.wav", frames, 48000.0);
    }
    EXPECT_FALSE (written);
    EXPECT_TRUE (helper::writeFloatWav (folder.path() / "capture.wav", frames, 48000.0));
    // 44 header bytes plus 100000 stereo frames of two 4-byte floats: 44 + 800000.
    EXPECT_EQ (std::filesystem::file_size (folder.path() / "capture.wav"), 44u + 100000u * 8u);
}

TEST (FloatWavFile, EmptyRecordingIsAHeaderOnly)
{
    TemporaryFolder folder;
    EXPECT_TRUE (helper::writeFloatWav (folder.path() / "empty.wav", {}, 44100.0));
    EXPECT_EQ (std::filesystem::file_size (folder.path() / "empty.wav"), 44u);
}

TEST (FloatWavFile, MissingFolderFails)
{
    TemporaryFolder folder;
    const std::vector<float> frame { 0.0f, 0.0f };
    EXPECT_FALSE (helper::writeFloatWav (folder.path() / "missing" / "capture.wav", frame, 48000.0));
}
} // namespace
