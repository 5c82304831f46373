// The real helper executable across real processes: a private PulseAudio
// daemon with a null sink as the default output, the reference-meter section
// created and stamped as the plug-in does, and a tone played into the sink.
#include "platform/Platform.h"
#include "shared/DisplayPublish.h"
#include "shared/ReferenceMeterSection.h"
#include "shared/SectionOpeners.h"
#include "shared/SharedField.h"
#include "tests/support/ChildProcess.h"
#include "tests/helper/Ebur128Loudness.h"
#include "tests/helper/PrivatePulseServer.h"
#include "tests/helper/ToneSamples.h"
#include "tests/support/BuildPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace
{
using namespace helper::testing;
using testsupport::ChildProcess;
using testsupport::runToEnd;
using namespace std::chrono_literals;
using shared::loadShared;
using shared::storeShared;

// How long a helper that leaves of its own accord may take to be gone on a
// busy machine: under the sanitizers its exit runs the leak check.
constexpr auto leaveWait = 30s;

constexpr double toneRate = 48000.0;
constexpr double toneAmplitude = 0.2;
constexpr double toneSeconds = 8.0;

std::vector<float> toneSamples()
{
    return sineFrames (toneRate, 2, static_cast<uint32_t> (toneSeconds * toneRate), 0, toneAmplitude);
}

// Runs `beat` every 200 ms until `done` holds or the time is up.
bool waitWhileBeating (const std::function<bool()>& done, std::chrono::milliseconds timeout, const std::function<void()>& beat)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        beat();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (200ms);
    }
}

std::vector<std::string> helperCommand()
{
    return { testsupport::builtPath ("HELPER_EXECUTABLE") };
}

TEST (HelperProcess, WithoutASoundServerExitsWithStatusThree)
{
    PrivateEnvironment environment;
    auto platform = platform::makeLinuxPlatform();
    auto section = shared::createReferenceMeterSection (platform->sections(), static_cast<uint32_t> (::getpid()),
                                                        platform->clock().wholeSecondMs());
    ASSERT_TRUE (section);

    ChildProcess helper (helperCommand());
    ASSERT_TRUE (helper.started());
    EXPECT_EQ (helper.waitForExit (leaveWait), std::optional<int> (1));
    EXPECT_EQ (loadShared (section->helperStatus), 3u);
    EXPECT_NE (loadShared (section->helperHeartbeatMs), 0);
    EXPECT_TRUE (environment.logged ("exiting: no default render endpoint"));
}

TEST (HelperProcess, MeasuresAToneFromTheDefaultOutputAndEndsWhenThePlugInStopsBeating)
{
    if (! findInPath ("pulseaudio") || ! findInPath ("pactl") || ! findInPath ("pacat"))
        GTEST_SKIP() << "pulseaudio (with pactl and pacat) is not installed";

    PrivateEnvironment environment;
    PulseServer server (environment);
    ASSERT_TRUE (server.waitUntilReady()) << "the private pulseaudio daemon did not answer";

    auto platform = platform::makeLinuxPlatform();
    auto section = shared::createReferenceMeterSection (platform->sections(), static_cast<uint32_t> (::getpid()),
                                                        platform->clock().wholeSecondMs());
    ASSERT_TRUE (section);
    bool beating = true;
    auto beat = [&] {
        if (! beating)
            return;
        storeShared (section->pluginHeartbeatMs, platform->clock().wholeSecondMs());
        storeShared (section->referenceActive, 1u);
    };

    ChildProcess helper (helperCommand());
    ASSERT_TRUE (helper.started());
    ASSERT_TRUE (waitWhileBeating ([&] { return loadShared (section->helperStatus) == 1u; }, 15s, beat))
        << "the helper never reported a running capture";
    EXPECT_TRUE (environment.logged ("capturing loopback from default render endpoint: \"DuoflectTestSink\""));
    EXPECT_TRUE (environment.logged ("mix format: 48000 Hz, 2 ch, 16 bits, formatTag 0x1"));

    // Capturing one app is not offered here, and the ring says so.
    auto ring = shared::openAudioRing (platform->sections());
    ASSERT_TRUE (ring);
    EXPECT_TRUE (waitWhileBeating (
        [&] { return environment.logged ("[pass-through] ring attached (needs Windows 10 2004 or later)"); }, 5s, beat));
    EXPECT_EQ (loadShared (ring->captureSupported), 0u);
    EXPECT_EQ (loadShared (ring->captureState), shared::captureStateOff);

    const auto tone = toneSamples();
    const auto toneFile = environment.path ("home") / "tone.raw";
    ChildProcess player (playIntoTestSink (toneFile, tone));
    ASSERT_TRUE (player.started());

    // Once the tone plays, restart the integration as the plug-in's reset does,
    // so that only the tone is integrated.
    waitWhileBeating ([] { return false; }, 1500ms, beat);
    shared::lockedIncrement (section->integratedResetRequest);
    waitWhileBeating ([] { return false; }, 4000ms, beat);

    shared::DisplayValues values;
    ASSERT_EQ (shared::snapshotDisplay (*section, values), shared::SnapshotResult::accepted);
    const double trueLoudness = ebur128Integrated (tone, 2, static_cast<unsigned long> (toneRate));
    EXPECT_NEAR (values.integratedLufs - values.appliedGainDb, trueLoudness, 0.5);
    EXPECT_NEAR (values.appliedGainDb, -20.0 * std::log10 (toneAmplitude), 0.1);
    EXPECT_EQ (loadShared (section->helperStatus), 1u);

    // A second helper leaves at once.
    ChildProcess second (helperCommand());
    ASSERT_TRUE (second.started());
    bool secondEnded = false;
    waitWhileBeating ([&] { return (secondEnded = second.waitForExit (0ms).has_value()); }, leaveWait, beat);
    EXPECT_TRUE (secondEnded);
    EXPECT_EQ (second.waitForExit (0ms), std::optional<int> (0));
    EXPECT_TRUE (environment.logged ("exiting immediately: another helper already holds the singleton"));
    EXPECT_FALSE (helper.waitForExit (0ms).has_value());

    // The plug-in goes away: the stamp is a whole second, the helper finds it
    // stale once 11 whole seconds have passed and leaves in that once-a-second
    // housekeeping, so at most 12 s after the last beat; the last second of
    // the bound is room for a loaded machine.
    beating = false;
    EXPECT_EQ (helper.waitForExit (13s), std::optional<int> (0));
    const auto messages = environment.helperLog();
    ASSERT_FALSE (messages.empty());
    EXPECT_EQ (messages.back(), "exiting: no client active (duoflect: dormant; sondrelix: no section)");
}
} // namespace

namespace
{
// A helper serving a beating plug-in's section, capturing from a private
// sound server.
class ServedHelper : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! findInPath ("pulseaudio") || ! findInPath ("pactl"))
            GTEST_SKIP() << "pulseaudio (with pactl) is not installed";
        server.emplace (environment);
        ASSERT_TRUE (server->waitUntilReady());
        section = shared::createReferenceMeterSection (platform->sections(), static_cast<uint32_t> (::getpid()),
                                                       platform->clock().wholeSecondMs());
        ASSERT_TRUE (section);
        helper.emplace (helperCommand());
        ASSERT_TRUE (waitWhileBeating ([&] { return loadShared (section->helperStatus) == 1u; }, 15s, beat));
    }

    PrivateEnvironment environment;
    std::optional<PulseServer> server;
    std::unique_ptr<platform::Platform> platform = platform::makeLinuxPlatform();
    shared::MappedSection<shared::ReferenceMeterSection> section;
    std::function<void()> beat = [this] { storeShared (section->pluginHeartbeatMs, platform->clock().wholeSecondMs()); };
    std::optional<ChildProcess> helper;
};

TEST_F (ServedHelper, DefaultOutputGoingAwayEndsTheHelperWithZero)
{
    ASSERT_EQ (runToEnd ({ "pactl", "unload-module", "module-null-sink" }, 5s), std::optional<int> (0));

    std::optional<int> exitCode;
    waitWhileBeating ([&] { return (exitCode = helper->waitForExit (0ms)).has_value(); }, leaveWait, beat);
    EXPECT_EQ (exitCode, std::optional<int> (0));
    const auto messages = environment.helperLog();
    ASSERT_FALSE (messages.empty());
    EXPECT_EQ (messages.back(), "exiting: loopback stopped delivering (GetNextPacketSize failed)");
}

std::filesystem::path namedObjectFile (const PrivateEnvironment& environment, const char* kind, const char* name)
{
    return environment.path ("runtime") / "quorvale-ruvezud" / kind / name;
}

bool lockedByAnyone (const std::filesystem::path& file)
{
    const int descriptor = ::open (file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool locked = ::fcntl (descriptor, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close (descriptor);
    return locked;
}

// The plug-in's side as its timer runs it: a section or ring that is no longer
// the one under its name, whole, is mapped anew.
class FollowingPlugIn : public ServedHelper
{
protected:
    void SetUp() override
    {
        ServedHelper::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        beat = [this] {
            if (! section.isIntact())
                section = shared::createReferenceMeterSection (platform->sections(), static_cast<uint32_t> (::getpid()),
                                                               platform->clock().wholeSecondMs());
            if (! ring.isIntact())
                ring = shared::openAudioRing (platform->sections());
            if (section)
                storeShared (section->pluginHeartbeatMs, platform->clock().wholeSecondMs());
        };
        ring = shared::openAudioRing (platform->sections());
        ASSERT_TRUE (ring);
        ASSERT_TRUE (waitWhileBeating ([&] { return ringStampedFresh(); }, 10s, beat));
    }

    bool ringStampedFresh()
    {
        const auto stamp = ring ? loadShared (ring->helperStampMs) : 0;
        return stamp != 0 && std::abs (platform->clock().preciseMs() - stamp) < 2000;
    }

    bool servedWithCapture() { return section && loadShared (section->helperStatus) == 1u; }

    shared::MappedSection<shared::AudioRingSection> ring;
};

// Another process of the user cuts a section's file short, or deletes it,
// under both programs. Neither dies of it; both map the section the name
// leads to now, and the helper serves the plug-in there again.
TEST_F (FollowingPlugIn, BothSidesLiveAndServeAgainWhenASectionFileIsCutShortOrDeleted)
{
    const auto meterFile = namedObjectFile (environment, "sections", "DuoflectReferenceMeterBv5");
    const auto ringFile = namedObjectFile (environment, "sections", "DuoflectAudioRingV2");
    const std::function<void (const std::filesystem::path&)> damages[] = {
        [] (const std::filesystem::path& file) { ASSERT_EQ (::truncate (file.c_str(), 0), 0); },
        [] (const std::filesystem::path& file) { ASSERT_TRUE (std::filesystem::remove (file)); },
    };
    for (std::size_t damage = 0; damage < std::size (damages); ++damage)
    {
        SCOPED_TRACE (damage == 0 ? "cut short" : "deleted");

        damages[damage] (meterFile);
        // The plug-in touches the lost pages before it notices.
        storeShared (section->pluginHeartbeatMs, platform->clock().wholeSecondMs());
        EXPECT_TRUE (waitWhileBeating ([&] { return servedWithCapture() && ringStampedFresh(); }, 10s, beat))
            << "the helper did not serve the new section";

        damages[damage] (ringFile);
        storeShared (ring->helperStampMs, int64_t { 0 });
        EXPECT_TRUE (waitWhileBeating ([&] { return ringStampedFresh(); }, 10s, beat))
            << "the helper did not stamp the new ring";
        EXPECT_FALSE (helper->waitForExit (0ms).has_value());
    }
    EXPECT_TRUE (environment.logged ("[duoflect] detached: the section's file was replaced or cut short"));
}

// A heartbeat far ahead of the clock does not keep the helper serving a
// plug-in that has gone: it counts as stale.
TEST_F (ServedHelper, AHeartbeatFarInTheFutureCountsAsStale)
{
    storeShared (section->pluginHeartbeatMs, platform->clock().wholeSecondMs() + 600000);
    EXPECT_EQ (helper->waitForExit (leaveWait), std::optional<int> (0));
    const auto messages = environment.helperLog();
    ASSERT_FALSE (messages.empty());
    EXPECT_EQ (messages.back(), "exiting: no client active (duoflect: dormant; sondrelix: no section)");
}

// The singleton's lock file deleted: the running helper owns the name again,
// and a helper started after that leaves at once.
TEST_F (ServedHelper, ADeletedSingletonFileIsTakenAgainAndKeepsTheNextHelperAway)
{
    const auto mutexes = environment.path ("runtime") / "quorvale-ruvezud" / "mutexes";
    std::filesystem::remove_all (mutexes);
    ASSERT_TRUE (waitWhileBeating (
        [&] { return lockedByAnyone (mutexes / "QuorvaleRuvezudAudioHelperSingleton"); }, 5s, beat));

    ChildProcess next (helperCommand());
    ASSERT_TRUE (next.started());
    std::optional<int> nextEnded;
    waitWhileBeating ([&] { return (nextEnded = next.waitForExit (0ms)).has_value(); }, leaveWait, beat);
    EXPECT_EQ (nextEnded, std::optional<int> (0));
    EXPECT_TRUE (environment.logged ("exiting immediately: another helper already holds the singleton"));
    EXPECT_FALSE (helper->waitForExit (0ms).has_value());
}

// The lock files deleted and a second helper started at once: whichever finds
// the name owned by the other leaves, so two helpers never keep serving.
TEST_F (ServedHelper, AfterTheLockFilesAreDeletedOnlyOneOfTwoHelpersStays)
{
    std::filesystem::remove_all (environment.path ("runtime") / "quorvale-ruvezud" / "mutexes");
    ChildProcess second (helperCommand());
    ASSERT_TRUE (second.started());

    std::optional<int> firstEnded;
    std::optional<int> secondEnded;
    waitWhileBeating (
        [&] {
            firstEnded = helper->waitForExit (0ms);
            secondEnded = second.waitForExit (0ms);
            return firstEnded || secondEnded;
        },
        5s, beat);
    ASSERT_TRUE (firstEnded || secondEnded) << "two helpers kept running";
    EXPECT_EQ (firstEnded ? *firstEnded : *secondEnded, 0);
    // The one that stayed keeps running, watched for two seconds.
    waitWhileBeating ([] { return false; }, 2s, beat);
    EXPECT_FALSE ((firstEnded ? second.waitForExit (0ms) : helper->waitForExit (0ms)).has_value());
    EXPECT_TRUE (firstEnded ? environment.logged ("exiting: another helper holds the singleton now (duoflect: live; "
                                                  "sondrelix: no section)")
                            : environment.logged ("exiting immediately: another helper already holds the singleton"));
}
} // namespace
