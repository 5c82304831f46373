/*
 * Checks how the editor's settings natives treat hostile or broken files under a JSON settings
 * name, and what happens when a write fails partway. The jsonReaders table pairs each file with
 * the call that reads it and the answer it gives when the file is missing. Each reader is run
 * against planted special files, a file owned by another user and an over-long file. Reads must
 * finish promptly and give the missing answer. FileSizeLimit lowers the process's file size limit
 * for a scope so that writes fail partway through. The tests then check that the old content
 * survives and no hidden temporary sibling is left.
 */
#include "tests/plugin/editor/EditorWorld.h"
#include "tests/support/StuckReaderRescue.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>

namespace
{
// How the natives read each JSON settings file, and what they answer when it is missing.
struct JsonReader
{
    const char* file;
    std::function<juce::var (EditorWorld&)> read;
    juce::var missing;
};

// Missing answers differ by file: recents answer an empty string, saved tracks an empty array,
// search services the four default services, and the tutorial state "paid".
const JsonReader jsonReaders[] = {
    { "recents.json", [] (EditorWorld& world) { return world.call ("getRecentTracks"); }, "" },
    { "saved-tracks.json", [] (EditorWorld& world) { return world.call ("getSavedTracks"); }, "[]" },
    { "search-services.json", [] (EditorWorld& world) { return world.call ("getSearchServices"); },
      "[\"spotify\",\"apple\",\"youtube\",\"tidal\"]" },
    // An unreadable seen-state offers the tour.
    { "tutorial.json", [] (EditorWorld& world) { return juce::var (world.tutorialState.begin (false)); }, "paid" },
};

// Each kind breaks a plain read differently: a pipe waits for a writer, a link to /dev/zero never
// ends, a folder cannot be read as a file, and the sparse file is 2 GiB long.
enum class Planted
{
    pipe,
    linkToZeroDevice,
    folder,
    hugeSparseFile,
};

void plant (Planted kind, const std::string& path)
{
    switch (kind)
    {
        case Planted::pipe:
            ASSERT_EQ (::mkfifo (path.c_str(), 0600), 0);
            break;
        case Planted::linkToZeroDevice:
            ASSERT_EQ (::symlink ("/dev/zero", path.c_str()), 0);
            break;
        case Planted::folder:
            ASSERT_EQ (::mkdir (path.c_str(), 0700), 0);
            break;
        case Planted::hugeSparseFile:
        {
            const int file = ::open (path.c_str(), O_WRONLY | O_CREAT, 0600);
            ASSERT_GE (file, 0);
            // Extending the file to 2 << 30 bytes without writing any data keeps it sparse, so it
            // costs little disk space to create.
            ASSERT_EQ (::ftruncate (file, off_t { 2 } << 30), 0);
            ::close (file);
            break;
        }
    }
}

// Every reader is tried against every kind, each in a fresh world. The tutorial state is released
// before the world is destroyed.
TEST (SettingsFileSafety, SpecialFilesUnderAJsonSettingsNameReadAsMissingAtOnce)
{
    for (const auto& reader : jsonReaders)
    {
        for (const auto kind : { Planted::pipe, Planted::linkToZeroDevice, Planted::folder, Planted::hugeSparseFile })
        {
            EditorWorld world;
            // The settings folder may not exist yet, so it is created before the special file is
            // planted in it.
            ASSERT_TRUE (world.settingsFile (reader.file).getParentDirectory().createDirectory());
            const auto path = world.settingsFile (reader.file).getFullPathName().toStdString();
            plant (kind, path);
            SCOPED_TRACE (std::string (reader.file) + " planted as kind " + std::to_string ((int) kind));

            juce::var answer;
            // testsupport::readNeededFreeing must return false for the read within its five-second
            // limit, and the read must give the missing answer.
            EXPECT_FALSE (testsupport::readNeededFreeing (path, [&] { answer = reader.read (world); }, std::chrono::seconds (5)));
            EXPECT_EQ (answer, reader.missing);
            world.tutorialState.release();
        }
    }
}

TEST (SettingsFileSafety, AJsonSettingsFileOfAnotherUserReadsAsMissing)
{
    // Changing a file's owner needs root, so the test is skipped for other users.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file away needs root";
    for (const auto& reader : jsonReaders)
    {
        EditorWorld world;
        world.writeSetting (reader.file, "[\"theirs\"]");
        // Hands the written file to user and group 65534, so it no longer belongs to the user
        // running the test.
        ASSERT_EQ (::chown (world.settingsFile (reader.file).getFullPathName().toRawUTF8(), 65534, 65534), 0);
        EXPECT_EQ (reader.read (world), reader.missing) << reader.file;
        world.tutorialState.release();
    }
}

// 1000 repeats of ,"tidal" make a file of about 8000 characters. It must read as missing, giving
// the default list. A short file written afterwards reads normally, so only the length caused the
// refusal.
TEST (SettingsFileSafety, AJsonSettingsFileLongerThanAnyWriteReadsAsMissing)
{
    EditorWorld world;
    world.writeSetting ("search-services.json", "[\"spotify\"" + juce::String::repeatedString (",\"tidal\"", 1000) + "]");
    EXPECT_EQ (world.call ("getSearchServices").toString(), "[\"spotify\",\"apple\",\"youtube\",\"tidal\"]");
    world.writeSetting ("search-services.json", "[\"tidal\"]");
    EXPECT_EQ (world.call ("getSearchServices").toString(), "[\"tidal\"]");
}

// While alive, files this process writes may not grow beyond `bytes`; a
// write past it fails (EFBIG) instead of ending the process.
class FileSizeLimit
{
public:
    // SIGXFSZ is ignored before the limit is lowered, so an over-size write fails instead of
    // killing the process. Only the soft limit changes, and the hard limit is kept.
    explicit FileSizeLimit (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        ::getrlimit (RLIMIT_FSIZE, &previous);
        rlimit lowered = previous;
        lowered.rlim_cur = bytes;
        ::setrlimit (RLIMIT_FSIZE, &lowered);
    }
    // Undoes the constructor in reverse order: the limit is restored first, then the signal
    // handler.
    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit previous {};
    void (*previousHandler) (int) = SIG_DFL;
};

struct JsonWriter
{
    const char* file;
    std::function<juce::var (EditorWorld&)> write;
    juce::var failed;
};

// Each file starts as ["kept"]. A 4-byte limit is smaller than any new content, so every write
// fails partway. The writes must answer false, except recents, which answers void, and the old
// bytes must stay.
TEST (SettingsFileSafety, AWriteThatFailsPartWayKeepsTheOldFileAndAnswersFalse)
{
    const JsonWriter writers[] = {
        { "saved-tracks.json", [] (EditorWorld& world) { return world.call ("setSavedTracks", { "[\"a song saved later\"]" }); }, false },
        { "search-services.json", [] (EditorWorld& world) { return world.call ("setSearchServices", { "[\"youtube\",\"tidal\"]" }); }, false },
        { "tutorial.json", [] (EditorWorld& world) {
              world.tutorialState.begin (true);
              return juce::var (world.tutorialState.markVisible());
          }, false },
        // Not answered: the old list simply stays.
        { "recents.json", [] (EditorWorld& world) { return world.call ("setRecentTracks", { "[\"a track played later\"]" }); }, juce::var() },
    };
    for (const auto& writer : writers)
    {
        EditorWorld world;
        world.writeSetting (writer.file, "[\"kept\"]");
        juce::var answer;
        {
            // The limit lives only inside these braces, so reading the file back afterwards is not
            // restricted.
            const FileSizeLimit limit (4);
            answer = writer.write (world);
        }
        EXPECT_EQ (answer, writer.failed) << writer.file;
        EXPECT_EQ (world.settingsFile (writer.file).loadFileAsString(), "[\"kept\"]") << writer.file;
        const auto folder = world.settingsFile (writer.file).getParentDirectory();
        // Equal counts with and without hidden files mean no hidden temporary file was left in the
        // folder.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories),
                   folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
            << writer.file << ": a temporary file was left behind";
        world.tutorialState.release();
    }
}
} // namespace
