/*
 * Tests LinuxSections and LinuxMutexes, which give named shared-memory sections and owned mutexes
 * under "Local\\" names. Both are backed by files under XDG_RUNTIME_DIR, or under a private folder
 * in TMPDIR when that is unset. The fixture points XDG_RUNTIME_DIR at a fresh temporary folder, so
 * each test starts with no objects. Other clients are played by a HoldingPeer process, a second
 * LinuxSections in this process, or racing threads. The tests pin down that a section lives while
 * any view holds it and that files of the wrong size or kind are started afresh or refused. They
 * also check that lock waits are bounded, that a file cut short under its views costs no fault,
 * and that modes stay private.
 */
#include "platform/linux/FileLocks.h"
#include "platform/linux/LinuxMutexes.h"
#include "platform/linux/LinuxSections.h"
#include "tests/platform/LinuxTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <latch>
#include <thread>

namespace
{
using namespace platform;

constexpr char sectionName[] = "Local\\PlatformTestSection";
constexpr char mutexName[] = "Local\\PlatformTestMutex";
// One page; the size tests use multiples and fractions of it.
constexpr std::size_t sectionSize = 4096;

// peer::sectionPattern gives the byte the holding peer leaves at each offset; only view.size()
// bytes are compared, so a smaller view checks just a prefix.
bool holdsPeerPattern (SectionView& view)
{
    const auto* bytes = static_cast<const unsigned char*> (view.data());
    for (std::size_t i = 0; i < view.size(); ++i)
        if (bytes[i] != peer::sectionPattern (i))
            return false;
    return true;
}

// A newly started section reads as all zeros, which tells it apart from one that kept earlier
// contents.
bool allZero (SectionView& view)
{
    const auto* bytes = static_cast<const unsigned char*> (view.data());
    for (std::size_t i = 0; i < view.size(); ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

// Searches the folder recursively by file name, which is the part of the object name after
// "Local\\".
std::optional<std::filesystem::path> findFile (const std::filesystem::path& folder, const std::string& fileName)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator (folder))
        if (entry.path().filename() == fileName && entry.is_regular_file())
            return entry.path();
    return std::nullopt;
}

class LinuxSectionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE (runtime.path().empty());
        environment.set ("XDG_RUNTIME_DIR", runtime.path().string());
    }

    testsupport::TemporaryFolder runtime;
    testsupport::EnvironmentGuard environment;
    // Constructed before SetUp sets XDG_RUNTIME_DIR, yet its files land under the runtime folder,
    // so the folder is looked up when a call is made.
    LinuxSections sections;
    LinuxMutexes mutexes;
};

TEST_F (LinuxSectionsTest, AnotherProcessSeesTheHeldSectionAndMutex)
{
    // waitUntilReady returns once the peer holds the section, filled with its pattern, and the
    // mutex; it keeps holding both until it is killed.
    testsupport::HoldingPeer holder (sectionName, sectionSize, mutexName);
    ASSERT_TRUE (holder.waitUntilReady());

    EXPECT_TRUE (sections.exists (sectionName));
    auto opened = sections.openExisting (sectionName, sectionSize);
    ASSERT_NE (opened, nullptr);
    EXPECT_EQ (opened->size(), sectionSize);
    EXPECT_TRUE (holdsPeerPattern (*opened));

    auto created = sections.createOrOpen (sectionName, sectionSize);
    ASSERT_NE (created.view, nullptr);
    // alreadyExisted tells the caller it joined a section someone else started, whose contents are
    // left as they were.
    EXPECT_TRUE (created.alreadyExisted);
    EXPECT_TRUE (holdsPeerPattern (*created.view));

    // Writes meet in the one section.
    static_cast<unsigned char*> (opened->data())[10] = 0xee;
    // Two views in this process see one write, so both map the same memory.
    EXPECT_EQ (static_cast<unsigned char*> (created.view->data())[10], 0xee);

    auto mutex = mutexes.createOwned (mutexName);
    // A mutex owned by another process cannot be created here: the call reports alreadyExists and
    // gives no handle.
    EXPECT_EQ (mutex.outcome, MutexOutcome::alreadyExists);
    EXPECT_EQ (mutex.mutex, nullptr);
}

TEST_F (LinuxSectionsTest, SectionAndMutexAreGoneWhenTheHolderIsKilled)
{
    testsupport::HoldingPeer holder (sectionName, sectionSize, mutexName);
    ASSERT_TRUE (holder.waitUntilReady());
    // Killing the peer skips its clean-up, yet its section and mutex must go with it.
    holder.kill();

    EXPECT_FALSE (sections.exists (sectionName));
    EXPECT_EQ (sections.openExisting (sectionName, sectionSize), nullptr);

    auto created = sections.createOrOpen (sectionName, sectionSize);
    ASSERT_NE (created.view, nullptr);
    EXPECT_FALSE (created.alreadyExisted);
    // The section started again reads as zeros, not as the peer's leftover pattern.
    EXPECT_TRUE (allZero (*created.view));

    auto mutex = mutexes.createOwned (mutexName);
    EXPECT_EQ (mutex.outcome, MutexOutcome::created);
    EXPECT_NE (mutex.mutex, nullptr);
}

TEST_F (LinuxSectionsTest, SectionOutlivesItsCreatorWhileAnotherProcessHoldsIt)
{
    testsupport::HoldingPeer holder (sectionName, sectionSize, mutexName);
    ASSERT_TRUE (holder.waitUntilReady());
    auto opened = sections.openExisting (sectionName, sectionSize);
    ASSERT_NE (opened, nullptr);
    // The view opened here keeps the section alive after its creator dies, so the peer's contents
    // remain.
    holder.kill();

    EXPECT_TRUE (sections.exists (sectionName));
    auto again = sections.createOrOpen (sectionName, sectionSize);
    ASSERT_NE (again.view, nullptr);
    EXPECT_TRUE (again.alreadyExisted);
    EXPECT_TRUE (holdsPeerPattern (*again.view));
}

TEST_F (LinuxSectionsTest, HeldSectionOfAnotherSize)
{
    testsupport::HoldingPeer holder (sectionName, sectionSize, mutexName);
    ASSERT_TRUE (holder.waitUntilReady());

    // A held section smaller than the request cannot serve it: creation fails but still reports
    // alreadyExisted, so the caller learns the name is taken.
    auto larger = sections.createOrOpen (sectionName, sectionSize * 2);
    EXPECT_EQ (larger.view, nullptr);
    EXPECT_TRUE (larger.alreadyExisted);
    EXPECT_EQ (sections.openExisting (sectionName, sectionSize * 2), nullptr);

    // A request at or below the held size is served by a view of just the requested length, here
    // 1024 of 4096 bytes.
    auto smaller = sections.createOrOpen (sectionName, sectionSize / 4);
    ASSERT_NE (smaller.view, nullptr);
    EXPECT_TRUE (smaller.alreadyExisted);
    EXPECT_EQ (smaller.view->size(), sectionSize / 4);
    EXPECT_TRUE (holdsPeerPattern (*smaller.view));

    auto openedSmaller = sections.openExisting (sectionName, 16);
    ASSERT_NE (openedSmaller, nullptr);
    EXPECT_TRUE (holdsPeerPattern (*openedSmaller));
}

TEST_F (LinuxSectionsTest, LeftoverFileOfAnotherSizeStartsAfresh)
{
    {
        auto first = sections.createOrOpen (sectionName, sectionSize);
        ASSERT_NE (first.view, nullptr);
        std::memset (first.view->data(), 0x77, sectionSize);
    }
    const auto file = findFile (runtime.path(), "PlatformTestSection");
    ASSERT_TRUE (file.has_value());

    // Both a file shorter than the 4096 bytes written (100) and one longer (12288) count as
    // leftovers that are not this section.
    for (const std::size_t leftoverSize : { std::size_t { 100 }, sectionSize * 3 })
    {
        std::filesystem::resize_file (*file, leftoverSize);
        // A file of the wrong size is neither reported nor opened, even for a 16-byte view that
        // would fit inside 100 bytes.
        EXPECT_FALSE (sections.exists (sectionName));
        EXPECT_EQ (sections.openExisting (sectionName, 16), nullptr);

        auto created = sections.createOrOpen (sectionName, sectionSize);
        ASSERT_NE (created.view, nullptr);
        EXPECT_FALSE (created.alreadyExisted);
        EXPECT_TRUE (allZero (*created.view));
        // Starting afresh sets the same file back to the requested size.
        EXPECT_EQ (std::filesystem::file_size (*file), sectionSize);
    }
}

TEST_F (LinuxSectionsTest, ViewsInOneProcessHoldTheSectionLikeProcessesDo)
{
    auto first = sections.createOrOpen (sectionName, 64);
    ASSERT_NE (first.view, nullptr);
    EXPECT_FALSE (first.alreadyExisted);
    std::memset (first.view->data(), 0x11, 64);

    LinuxSections otherClient;
    auto second = otherClient.openExisting (sectionName, 64);
    ASSERT_NE (second, nullptr);
    // A separate LinuxSections maps the file at its own address, as another process would, yet
    // sees the same bytes.
    EXPECT_NE (second->data(), first.view->data());
    EXPECT_EQ (static_cast<unsigned char*> (second->data())[63], 0x11);

    first.view.reset();
    EXPECT_TRUE (sections.exists (sectionName));
    // The section ceases to exist only once the last view from either client is released.
    second.reset();
    EXPECT_FALSE (sections.exists (sectionName));

    auto fresh = sections.createOrOpen (sectionName, 64);
    ASSERT_NE (fresh.view, nullptr);
    EXPECT_FALSE (fresh.alreadyExisted);
    EXPECT_TRUE (allZero (*fresh.view));
}

// A host holds the sections of every instance it runs: views of one file
// share one mapping, which holds the section until the last of them goes.
TEST_F (LinuxSectionsTest, ManyViewsOfOneSectionShareOneMapping)
{
    std::vector<std::unique_ptr<SectionView>> views;
    auto first = sections.createOrOpen (sectionName, 64);
    ASSERT_NE (first.view, nullptr);
    EXPECT_FALSE (first.alreadyExisted);
    views.push_back (std::move (first.view));
    for (int view = 1; view < 1000; ++view)
    {
        auto created = sections.createOrOpen (sectionName, 64);
        ASSERT_NE (created.view, nullptr) << "view " << view;
        EXPECT_TRUE (created.alreadyExisted);
        // Every view made through one LinuxSections shares a single mapping, so each has the
        // address of the first.
        EXPECT_EQ (created.view->data(), views.front()->data());
        views.push_back (std::move (created.view));
        auto opened = sections.openExisting (sectionName, 16);
        ASSERT_NE (opened, nullptr) << "view " << view;
        EXPECT_EQ (opened->size(), 16u);
        views.push_back (std::move (opened));
    }

    static_cast<unsigned char*> (views.back()->data())[5] = 0x3c;
    EXPECT_EQ (static_cast<unsigned char*> (views.front()->data())[5], 0x3c);
    // Drops every view but the last, a 16-byte openExisting view, which alone must keep the
    // section alive.
    views.erase (views.begin(), views.end() - 1);
    EXPECT_TRUE (sections.exists (sectionName));
    views.clear();
    EXPECT_FALSE (sections.exists (sectionName));
}

// Each client opens the file on its own, as separate processes would. A
// racer whose starter was kept off the CPU for the whole lock wait (a busy
// machine) gives up by design; such a round says nothing about the race and
// is run again, but a racer that gives up sooner fails the test.
TEST_F (LinuxSectionsTest, OfCreatorsRacingForANewSectionExactlyOneStartsIt)
{
    constexpr int clients = 8;
    constexpr int roundsToRace = 20;
    // Each racer records its result and how long createOrOpen took, so a lock wait that ran out
    // can be told from giving up early.
    struct Racer
    {
        CreatedSection result;
        std::chrono::steady_clock::duration waited {};
    };
    int gaveUpRounds = 0;
    for (int round = 0; round < roundsToRace;)
    {
        // Bounds the retries: twenty rounds in which someone waited out the lock end the test.
        ASSERT_LT (gaveUpRounds, roundsToRace) << "racers waited out the lock in round after round";
        std::vector<Racer> racers (clients);
        // The latch releases all eight threads together, each after building its own client, so
        // their createOrOpen calls overlap.
        std::latch start (clients);
        std::vector<std::thread> threads;
        for (auto& racer : racers)
            threads.emplace_back ([&] {
                LinuxSections client;
                start.arrive_and_wait();
                const auto startedAt = std::chrono::steady_clock::now();
                racer.result = client.createOrOpen (sectionName, 256);
                racer.waited = std::chrono::steady_clock::now() - startedAt;
            });
        for (auto& thread : threads)
            thread.join();

        bool someoneWaitedOut = false;
        for (const auto& racer : racers)
            if (racer.result.view == nullptr)
            {
                // A missing view is accepted only after the full linux_impl::longestLockWait;
                // giving up any sooner fails the test.
                ASSERT_GE (racer.waited, linux_impl::longestLockWait) << "a racer gave up before the lock wait ran out";
                someoneWaitedOut = true;
            }
        if (someoneWaitedOut)
        {
            ++gaveUpRounds;
            continue;
        }
        int fresh = 0;
        for (const auto& racer : racers)
            fresh += racer.result.alreadyExisted ? 0 : 1;
        // Exactly one racer started the section and the other seven joined it.
        EXPECT_EQ (fresh, 1);
        // round + 1 is never zero, so the write differs from a fresh section's zeros.
        static_cast<unsigned char*> (racers[0].result.view->data())[0] = static_cast<unsigned char> (round + 1);
        for (const auto& racer : racers)
            EXPECT_EQ (static_cast<unsigned char*> (racer.result.view->data())[0], round + 1);
        ++round;
    }
}

TEST_F (LinuxSectionsTest, MutexIsReleasedWhenDestroyed)
{
    auto first = mutexes.createOwned (mutexName);
    ASSERT_EQ (first.outcome, MutexOutcome::created);
    EXPECT_EQ (mutexes.createOwned (mutexName).outcome, MutexOutcome::alreadyExists);
    first.mutex.reset();
    // Dropping the owning handle frees the name within the same process, so it can be created
    // again.
    EXPECT_EQ (mutexes.createOwned (mutexName).outcome, MutexOutcome::created);
}

TEST_F (LinuxSectionsTest, SectionsAndMutexesKeepSeparateNames)
{
    auto section = sections.createOrOpen ("Local\\SharedName", 64);
    ASSERT_NE (section.view, nullptr);
    // A section and a mutex may share a name: each kind keeps its own set of names.
    auto mutex = mutexes.createOwned ("Local\\SharedName");
    EXPECT_EQ (mutex.outcome, MutexOutcome::created);
    EXPECT_TRUE (sections.exists ("Local\\SharedName"));
}

TEST_F (LinuxSectionsTest, NamesOutsideTheSessionNamespaceOrWithPathPartsAreRefused)
{
    // Refused: no prefix, the Global prefix, an empty name after Local, a dot-dot name, and names
    // holding a forward slash or a backslash.
    for (const char* name : { "PlatformTest", "Global\\PlatformTest", "Local\\", "Local\\..", "Local\\a/b",
                              "Local\\a\\b", "Local\\../escape" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (sections.createOrOpen (name, 64).view, nullptr);
        EXPECT_FALSE (sections.exists (name));
        EXPECT_EQ (mutexes.createOwned (name).outcome, MutexOutcome::failed);
    }
    // No file named escape may appear in the folder that holds the runtime folder.
    EXPECT_FALSE (std::filesystem::exists (runtime.path().parent_path() / "escape"));
}

// Runs `call` on a thread and reports whether it came back within two
// seconds; a call stuck opening the pipe is freed by opening its other end.
template <typename Call>
bool returnsPromptly (const std::filesystem::path& pipe, Call call)
{
    std::atomic<bool> done { false };
    std::thread caller ([&] {
        call();
        done = true;
    });
    // Up to 200 polls 10 ms apart: the two seconds the call has to return.
    for (int waited = 0; waited < 200 && ! done; ++waited)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    // The verdict is taken before any unblocking, so a call freed by the loop below still counts
    // as slow.
    const bool prompt = done;
    for (int i = 0; ! done; ++i)
    {
        // Non-blocking opens of both ends of a FIFO release a caller blocked opening the other
        // end; repeated until the caller finishes.
        for (int flags : { O_WRONLY | O_NONBLOCK, O_RDONLY | O_NONBLOCK })
            if (const int end = ::open (pipe.c_str(), flags); end >= 0)
                ::close (end);
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    // Joined before returning, because the thread refers to `done` and `call` on this stack.
    caller.join();
    return prompt;
}

TEST_F (LinuxSectionsTest, PipesLinksAndFoldersInPlaceOfTheFilesAreRefusedWithoutWaiting)
{
    // The objects planted below go into this folder and its sections and mutexes subfolders, where
    // the section and mutex files would be made. The three folders are made 0700 up front, so a
    // refusal comes from the planted object and not from a folder.
    const auto base = runtime.path() / "quorvale-ruvezud";
    for (const auto* folder : { "sections", "mutexes" })
        std::filesystem::create_directories (base / folder);
    ::chmod (base.c_str(), 0700);
    ::chmod ((base / "sections").c_str(), 0700);
    ::chmod ((base / "mutexes").c_str(), 0700);

    const auto sectionFile = base / "sections" / "PlatformTestSection";
    const auto mutexFile = base / "mutexes" / "PlatformTestMutex";
    const std::function<void (const std::filesystem::path&)> planters[] = {
        [] (const std::filesystem::path& path) { ASSERT_EQ (::mkfifo (path.c_str(), 0600), 0); },
        [] (const std::filesystem::path& path) { std::filesystem::create_symlink ("/dev/zero", path); },
        [] (const std::filesystem::path& path) { std::filesystem::create_directory (path); },
    };
    for (std::size_t kind = 0; kind < std::size (planters); ++kind)
    {
        SCOPED_TRACE (kind);
        for (const auto& path : { sectionFile, mutexFile })
        {
            std::filesystem::remove (path);
            planters[kind] (path);
        }
        EXPECT_TRUE (returnsPromptly (sectionFile, [&] { EXPECT_FALSE (sections.exists (sectionName)); }));
        EXPECT_TRUE (returnsPromptly (sectionFile, [&] { EXPECT_EQ (sections.openExisting (sectionName, 64), nullptr); }));
        EXPECT_TRUE (returnsPromptly (sectionFile, [&] { EXPECT_EQ (sections.createOrOpen (sectionName, 64).view, nullptr); }));
        EXPECT_TRUE (returnsPromptly (mutexFile, [&] { EXPECT_EQ (mutexes.createOwned (mutexName).outcome, MutexOutcome::failed); }));
        // The refused calls leave the planted object where it was, neither removed nor replaced.
        EXPECT_EQ (std::filesystem::symlink_status (sectionFile).type(),
                   kind == 0 ? std::filesystem::file_type::fifo
                             : kind == 1 ? std::filesystem::file_type::symlink : std::filesystem::file_type::directory);
    }
}

TEST_F (LinuxSectionsTest, AHolderThatNeverLetsGoOfTheStartLockStallsNobody)
{
    auto created = sections.createOrOpen (sectionName, 64);
    ASSERT_NE (created.view, nullptr);
    const auto file = *findFile (runtime.path(), "PlatformTestSection");

    // An open of its own that keeps the lock a creator takes to start afresh.
    const int stuck = ::open (file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE (stuck, 0);
    // The open descriptor survives dropping the only view, so the file lies at the name with the
    // start lock held by this descriptor.
    created.view.reset();
    // An open-file-description write lock from offset 0 with length 0, which covers the whole
    // file.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ (::fcntl (stuck, F_OFD_SETLK, &lock), 0);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ (sections.openExisting (sectionName, 64), nullptr);
    EXPECT_EQ (sections.createOrOpen (sectionName, 64).view, nullptr);
    // Both calls must give up, together within three seconds, rather than wait on the lock.
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (3));
    ::close (stuck);
}

TEST_F (LinuxSectionsTest, AViewKnowsWhenItsFileIsDeletedOrReplaced)
{
    auto created = sections.createOrOpen (sectionName, 64);
    ASSERT_NE (created.view, nullptr);
    EXPECT_TRUE (created.view->isIntact());
    const auto file = *findFile (runtime.path(), "PlatformTestSection");

    // After the rename nothing sits at the name, so isIntact reads false; renaming back restores
    // it, so the check compares the file at the name with the mapped one.
    std::filesystem::rename (file, file.string() + ".moved");
    EXPECT_FALSE (created.view->isIntact());
    std::filesystem::rename (file.string() + ".moved", file);
    EXPECT_TRUE (created.view->isIntact());

    std::filesystem::remove (file);
    EXPECT_FALSE (created.view->isIntact());
    auto fresh = sections.createOrOpen (sectionName, 64);
    ASSERT_NE (fresh.view, nullptr);
    EXPECT_FALSE (fresh.alreadyExisted);
    EXPECT_TRUE (fresh.view->isIntact());
    // The old view stays not intact though a file is again at the name, because that file is a new
    // one.
    EXPECT_FALSE (created.view->isIntact());
}

// Another process of the user cuts the file short under two views. Touching
// the lost pages costs no fault, both views learn that they are no longer the
// section, and the next creator starts a whole one afresh.
TEST_F (LinuxSectionsTest, ASectionCutShortUnderItsViewsCostsNoFaultAndStartsAfresh)
{
    // Three pages, so cutting the file to one page leaves two mapped pages with no file behind
    // them.
    constexpr std::size_t size = 3 * 4096;
    auto created = sections.createOrOpen (sectionName, size);
    ASSERT_NE (created.view, nullptr);
    LinuxSections otherClient;
    auto other = otherClient.openExisting (sectionName, size);
    ASSERT_NE (other, nullptr);
    std::memset (created.view->data(), 0x5a, size);
    const auto file = *findFile (runtime.path(), "PlatformTestSection");

    ASSERT_EQ (::truncate (file.c_str(), 4096), 0);
    auto* bytes = static_cast<volatile unsigned char*> (created.view->data());
    // The write to a lost page completes, and the read below gets the value back.
    bytes[size - 1] = 0x11;
    EXPECT_EQ (bytes[size - 1], 0x11);
    // The other client's lost page reads zero, although 0x5a was written there before the cut.
    EXPECT_EQ (static_cast<volatile unsigned char*> (other->data())[2 * 4096], 0);
    EXPECT_FALSE (created.view->isIntact());
    EXPECT_FALSE (other->isIntact());
    // The cut-short file is removed, so the next creator starts a new one.
    EXPECT_FALSE (std::filesystem::exists (file));

    auto fresh = sections.createOrOpen (sectionName, size);
    ASSERT_NE (fresh.view, nullptr);
    EXPECT_FALSE (fresh.alreadyExisted);
    EXPECT_TRUE (allZero (*fresh.view));
    EXPECT_TRUE (fresh.view->isIntact());
    // The new file has the full three-page size again.
    EXPECT_EQ (std::filesystem::file_size (file), size);
}

// A fault outside our sections is the host's: it reaches the handler that was
// installed before ours, or the default action. Each case runs in a process of
// its own, where the first section installs our handler.
void faultOutsideTheSections (const std::filesystem::path& folder)
{
    // Creating a section installs the section code's SIGBUS handling after the handler the test
    // body set.
    LinuxSections sections;
    auto section = sections.createOrOpen (sectionName, 64);
    if (section.view == nullptr)
        ::_exit (3);
    const auto path = folder / "not-a-section";
    const int descriptor = ::open (path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0 || ::ftruncate (descriptor, 4096) != 0)
        ::_exit (4);
    // The mapping is made while the file has a page; shrinking it to zero then makes any access to
    // that page raise SIGBUS outside every section.
    auto* page = static_cast<volatile unsigned char*> (::mmap (nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0));
    if (::ftruncate (descriptor, 0) != 0)
        ::_exit (5);
    // This process dies without its fixture's clean-up; what is mapped stays.
    std::error_code ignored;
    // Removed here because _exit skips destructors, so the fixture's clean-up never runs in this
    // child.
    std::filesystem::remove_all (folder, ignored);
    // The access that faults; reaching _exit (6) would mean no signal ended the process.
    page[0] = 1;
    ::_exit (6);
}

void exitWith42 (int)
{
    ::_exit (42);
}

TEST_F (LinuxSectionsTest, AFaultOutsideTheSectionsGoesToTheHandlerBeforeOurs)
{
    // The threadsafe style re-runs the test binary for the death test instead of forking the
    // running process as it is.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            ::signal (SIGBUS, &exitWith42);
            faultOutsideTheSections (runtime.path());
        },
        ::testing::ExitedWithCode (42), "");
}

TEST_F (LinuxSectionsTest, AFaultOutsideTheSectionsEndsTheProcessAsBefore)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            ::signal (SIGBUS, SIG_DFL);
            faultOutsideTheSections (runtime.path());
        },
        ::testing::KilledBySignal (SIGBUS), "");
}

TEST_F (LinuxSectionsTest, AMutexWhoseFileWasDeletedIsTakenAgain)
{
    auto held = mutexes.createOwned (mutexName);
    ASSERT_EQ (held.outcome, MutexOutcome::created);
    // Deletes the mutex files while this handle still owns the name.
    std::filesystem::remove_all (runtime.path() / "quorvale-ruvezud" / "mutexes");

    EXPECT_TRUE (held.mutex->stillHeld());
    // A new client still finds the name taken, and the owner keeps holding it, after the file is
    // gone.
    EXPECT_EQ (LinuxMutexes().createOwned (mutexName).outcome, MutexOutcome::alreadyExists);
    EXPECT_TRUE (held.mutex->stillHeld());
}

TEST_F (LinuxSectionsTest, AMutexWhoseFileWasReplacedBelongsToTheNewcomer)
{
    auto held = mutexes.createOwned (mutexName);
    ASSERT_EQ (held.outcome, MutexOutcome::created);
    const auto file = *findFile (runtime.path(), "PlatformTestMutex");
    std::filesystem::remove (file);
    auto newcomer = LinuxMutexes().createOwned (mutexName);
    ASSERT_EQ (newcomer.outcome, MutexOutcome::created);

    // Once a newcomer owns a new file at the name, the first handle reports that it no longer
    // holds it.
    EXPECT_FALSE (held.mutex->stillHeld());
    EXPECT_TRUE (newcomer.mutex->stillHeld());
    // Once the newcomer has gone, the name is free to be owned again.
    newcomer.mutex.reset();
    // With the newcomer gone, the first handle holds the name again and turns away new owners.
    EXPECT_TRUE (held.mutex->stillHeld());
    EXPECT_EQ (LinuxMutexes().createOwned (mutexName).outcome, MutexOutcome::alreadyExists);
}

TEST_F (LinuxSectionsTest, ZeroSizeIsRefused)
{
    EXPECT_EQ (sections.createOrOpen (sectionName, 0).view, nullptr);
}

TEST_F (LinuxSectionsTest, FoldersArePrivateAndFilesUserOnlyWhateverTheUmask)
{
    // With umask 0, any bits for group or others would survive creation, so the modes checked
    // below must be set by the code itself.
    const auto previousMask = ::umask (0);
    auto section = sections.createOrOpen (sectionName, 64);
    auto mutex = mutexes.createOwned (mutexName);
    ::umask (previousMask);
    ASSERT_NE (section.view, nullptr);
    ASSERT_EQ (mutex.outcome, MutexOutcome::created);

    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator (runtime.path()))
    {
        struct stat info {};
        ASSERT_EQ (::lstat (entry.path().c_str(), &info), 0);
        SCOPED_TRACE (entry.path().string());
        // Every entry, folders included, belongs to the effective user.
        EXPECT_EQ (info.st_uid, ::geteuid());
        if (S_ISDIR (info.st_mode))
            EXPECT_EQ (info.st_mode & 07777, 0700u);
        else
        {
            EXPECT_TRUE (S_ISREG (info.st_mode));
            EXPECT_EQ (info.st_mode & 07777, 0600u);
            ++files;
        }
    }
    // Exactly two files: the section's and the mutex's.
    EXPECT_EQ (files, 2);
}

// Without a runtime folder the objects live in a folder of their own under
// the temp folder, which anyone can write to: only a folder of this user that
// nobody else can enter is used.
class TempFallbackTest : public LinuxSectionsTest
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE (temp.path().empty());
        environment.unset ("XDG_RUNTIME_DIR");
        environment.set ("TMPDIR", temp.path().string());

        // The probe mutex makes the code create its folder under TMPDIR; it must be the only entry
        // there, and it is kept as `folder`.
        auto probe = mutexes.createOwned (mutexName);
        ASSERT_EQ (probe.outcome, MutexOutcome::created);
        ASSERT_EQ (std::distance (std::filesystem::directory_iterator (temp.path()), {}), 1);
        folder = std::filesystem::directory_iterator (temp.path())->path();
    }

    bool objectsAreRefused()
    {
        return sections.createOrOpen (sectionName, 64).view == nullptr
            && mutexes.createOwned ("Local\\Other").outcome == MutexOutcome::failed;
    }

    testsupport::TemporaryFolder temp;
    std::filesystem::path folder;
};

TEST_F (TempFallbackTest, PrivateFolderUnderTempIsUsed)
{
    struct stat info {};
    ASSERT_EQ (::lstat (folder.c_str(), &info), 0);
    EXPECT_TRUE (S_ISDIR (info.st_mode));
    EXPECT_EQ (info.st_mode & 07777, 0700u);
    EXPECT_FALSE (objectsAreRefused());
}

TEST_F (TempFallbackTest, FolderOthersCanWriteIsRefused)
{
    // A folder others may write to is refused, and so is one the group may enter (0750).
    ASSERT_EQ (::chmod (folder.c_str(), 0777), 0);
    EXPECT_TRUE (objectsAreRefused());
    ASSERT_EQ (::chmod (folder.c_str(), 0750), 0);
    EXPECT_TRUE (objectsAreRefused());
}

TEST_F (TempFallbackTest, FolderOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder away needs root";
    // Hands the folder to another user id and group id.
    ASSERT_EQ (::chown (folder.c_str(), 65534, 65534), 0);
    EXPECT_TRUE (objectsAreRefused());
}

TEST_F (TempFallbackTest, LinkInPlaceOfTheFolderIsRefused)
{
    const auto elsewhere = temp.path() / "elsewhere";
    std::filesystem::rename (folder, elsewhere);
    // The link leads to a real folder of this user, yet a link in that place is refused.
    std::filesystem::create_directory_symlink (elsewhere, folder);
    EXPECT_TRUE (objectsAreRefused());
}
} // namespace
