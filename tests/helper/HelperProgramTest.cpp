/*
 * Runs helper::helperMain against a simulated platform with a virtual clock, so every test is
 * deterministic and takes no real time. runHelper hooks the clock's sleep so that a per-test
 * script runs after each idle sleep, and a runaway limit forces the loopback to fail if the exit
 * rules never end the run. Tests then check the exit code, the log messages, how much virtual time
 * passed, and what the helper wrote into the shared sections. Two parameterised suites cover
 * start-up failures and the packet formats the helper does or does not read.
 */
#include "helper/HelperMain.h"
#include "shared/HelperStatus.h"
#include "shared/SingletonMutexes.h"
#include "tests/helper/HelperTestWorld.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <regex>

namespace
{
using namespace helper::testing;
using platform::sim::SimPlatform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Ends any run that the exit rules failed to end, so that a broken helper
// fails its test instead of hanging it.
constexpr int64_t runawayLimitMs = 10 * 60 * 1000;

class HelperProgramTest : public ::testing::Test
{
protected:
    // Runs the helper; `everySleep` scripts the world after each idle sleep.
    int runHelper (std::function<void()> everySleep = {})
    {
        // The limit is measured in virtual time from the start of this run, so a run that keeps
        // sleeping past ten simulated minutes is cut off instead of hanging the test.
        const int64_t limit = world.world.clock().preciseMs() + runawayLimitMs;
        // The script runs before the limit check, so it can still stamp heartbeats or feed packets
        // on the sleep that crosses the limit.
        world.world.clock().setSleepHook ([this, limit, everySleep] (int) {
            if (everySleep)
                everySleep();
            // A capture failing from time zero ends the run the way a lost loopback does (see
            // LoopbackFailingMidRunExitsWithZero), so the helper returns and the test fails on its
            // expectations.
            if (world.world.clock().preciseMs() > limit)
                world.world.audioEndpoints().failCaptureFrom (0);
        });
        return helper::helperMain (world.world);
    }

    // Keeps the plug-in's heartbeat current until `untilMs` after the start.
    std::function<void()> beatUntil (shared::ReferenceMeterSection& section, int64_t untilMs)
    {
        // The section is held by reference, so it must outlive the run. elapsedSinceStartMs counts
        // whole seconds, so for untilMs 20000 the last beat is stamped in second 19.
        return [this, &section, untilMs] {
            if (world.elapsedSinceStartMs() < untilMs)
                shared::storeShared (section.pluginHeartbeatMs, world.world.clock().wholeSecondMs());
        };
    }

    // Each test gets its own world and temporary folder, so log files and sections never carry
    // over between tests.
    HelperWorld world;
};

TEST_F (HelperProgramTest, SecondInstanceExitsAtOnceWithItsLine)
{
    // Holding the singleton before the helper runs makes the helper see another instance already
    // running.
    auto first = world.world.mutexes().createOwned (shared::helperSingletonMutexName);
    ASSERT_EQ (first.outcome, platform::MutexOutcome::created);
    auto section = world.createMeterSection();

    EXPECT_EQ (runHelper(), 0);
    EXPECT_THAT (world.logMessages(), ElementsAre ("exiting immediately: another helper already holds the singleton"));
    // No COM initialisation, no virtual time passing and no heartbeat together show that the
    // helper leaves before any audio start-up or section work.
    EXPECT_EQ (world.world.audioEndpoints().comInitialiseCalls(), 0);
    EXPECT_EQ (world.elapsedSinceStartMs(), 0);
    EXPECT_EQ (shared::loadShared (section->helperHeartbeatMs), 0);
}

TEST_F (HelperProgramTest, SingletonThatCannotBeCreatedAlsoEndsTheHelper)
{
    // A singleton that cannot be created is reported with the same line as one held by another
    // helper.
    world.world.mutexes().setFailing (shared::helperSingletonMutexName, true);
    EXPECT_EQ (runHelper(), 0);
    EXPECT_THAT (world.logMessages(), ElementsAre ("exiting immediately: another helper already holds the singleton"));
}

TEST_F (HelperProgramTest, NoSectionEverAttachedExitsAtThe61stSecond)
{
    // With no section to serve, the helper still starts its capture. The stopped capture and the
    // single uninitialise show an orderly shutdown at 61000 ms.
    EXPECT_EQ (runHelper(), 0);
    EXPECT_EQ (world.elapsedSinceStartMs(), 61000);
    const auto messages = world.logMessages();
    ASSERT_FALSE (messages.empty());
    EXPECT_EQ (messages.back(), "exiting: no plugin ever adopted this helper (duoflect: no section; sondrelix: no section)");
    EXPECT_TRUE (world.world.audioEndpoints().captureStopped());
    EXPECT_EQ (world.world.audioEndpoints().comUninitialiseCalls(), 1);
}

TEST_F (HelperProgramTest, StartUpLogsTheStartingLineTheEndpointAndTheMixFormat)
{
    // A 6-channel, 32-bit extensible format at 44100 Hz; the log prints the format tag in hex as
    // 0xfffe.
    world.setFormat (platform::formatTagExtensible, 32, 6, 44100.0, true);
    // The device name contains non-ASCII bytes and must reach the log unchanged inside the quotes.
    world.world.audioEndpoints().deviceName = "Speakers (Sim \xC3\xA9)";
    EXPECT_EQ (runHelper(), 0);
    const auto messages = world.logMessages();
    ASSERT_GE (messages.size(), 3u);
    EXPECT_EQ (messages[0], "=== Quorvale Ruvezud Audio Helper starting === (log dir " + (world.files.path() / "temp").string()
                                + ", session-qualified on Server)");
    EXPECT_EQ (messages[1], "capturing loopback from default render endpoint: \"Speakers (Sim \xC3\xA9)\"");
    EXPECT_EQ (messages[2], "mix format: 44100 Hz, 6 ch, 32 bits, formatTag 0xfffe");
}

TEST_F (HelperProgramTest, LogLinesCarryLocalTimeAndProcessId)
{
    world.world.processes().setCurrentProcessId (4242);
    EXPECT_EQ (runHelper(), 0);

    // startMs is a whole-second time, so dividing by 1000 gives the exact second of the first
    // line. localtime_r renders it in local time, as the log does.
    const std::time_t startSeconds = static_cast<std::time_t> (world.startMs / 1000);
    std::tm local {};
    localtime_r (&startSeconds, &local);
    char expected[64];
    std::snprintf (expected, sizeof (expected), "%04d-%02d-%02d %02d:%02d:%02d  [pid 4242]  ", local.tm_year + 1900,
                   local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);

    const auto lines = world.logLines();
    ASSERT_FALSE (lines.empty());
    // rfind with position 0 matches only at the start, so this checks that the first line begins
    // with the exact prefix.
    EXPECT_EQ (lines.front().rfind (expected, 0), 0u) << lines.front();
    // Every line needs the same prefix (two spaces on each side of the pid) followed by a message
    // that does not start with whitespace.
    const std::regex prefix (R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  \[pid 4242\]  \S.*$)");
    for (const auto& line : lines)
        EXPECT_TRUE (std::regex_match (line, prefix)) << line;
}

TEST_F (HelperProgramTest, LogWithoutTempFolderIsDroppedSilently)
{
    // With the temp folder unknown, the helper still runs and exits 0; it simply writes no log
    // file.
    world.world.folders().setUnknown (platform::KnownFolder::temp);
    EXPECT_EQ (runHelper(), 0);
    EXPECT_FALSE (std::filesystem::exists (world.logPath()));
}

// Served, with no packet coming: the helper sleeps until the next
// housekeeping, unless the pass-through could be asked for (the system can
// capture one app), then it looks every tenth of a second.
TEST_F (HelperProgramTest, IdleWaitLastsUntilTheNextHousekeepingUnlessThePassThroughCanBeAskedFor)
{
    // Each case builds its own world, so the OS version set for the pass-through case does not
    // leak into the other.
    for (const bool passThroughOffered : { false, true })
    {
        HelperWorld idle;
        if (passThroughOffered)
            idle.world.audioEndpoints().version = platform::OsVersion { 10, 0, 19045 };
        auto section = idle.createMeterSection();
        // Beats for the first five seconds keep the helper served; after that the capture fails,
        // which ends the run.
        idle.world.clock().setSleepHook ([&] (int) {
            if (idle.elapsedSinceStartMs() < 5000)
                shared::storeShared (section->pluginHeartbeatMs, idle.world.clock().wholeSecondMs());
            else
                idle.world.audioEndpoints().failCaptureFrom (0);
        });
        EXPECT_EQ (helper::helperMain (idle.world), 0);
        EXPECT_TRUE (idle.logged ("[duoflect] attached section"));
        // With pass-through possible, the longest packet wait is 100 ms. Otherwise the helper
        // sleeps most of a second, up to the next housekeeping.
        if (passThroughOffered)
            EXPECT_EQ (idle.world.audioEndpoints().longestPacketWaitMs(), 100);
        else
            EXPECT_GT (idle.world.audioEndpoints().longestPacketWaitMs(), 900);
    }
}

TEST_F (HelperProgramTest, StalePluginHeartbeatExitsWithNoClientActive)
{
    auto section = world.createMeterSection();
    EXPECT_EQ (runHelper (beatUntil (*section, 20000)), 0);

    // The last beat was stamped in second 19; the first housekeeping that finds
    // it more than 10 s old is in second 30.
    EXPECT_EQ (world.elapsedSinceStartMs(), 30000);
    EXPECT_TRUE (world.logged ("[duoflect] plugin heartbeat stale -- client dormant"));
    const auto messages = world.logMessages();
    EXPECT_EQ (messages.back(), "exiting: no client active (duoflect: dormant; sondrelix: no section)");
}

TEST_F (HelperProgramTest, SiblingKeepAliveKeepsTheHelperAfterThePlugInWentDormant)
{
    auto meterSection = world.createMeterSection();
    auto sibling = world.createSondrelixSection();
    // The meter plug-in beats only for its first five seconds. The sibling beats throughout, and
    // renews its keep-alive only while elapsed time is under 40 s.
    auto script = [&, beat = beatUntil (*meterSection, 5000)] {
        beat();
        shared::storeShared (sibling->pluginHeartbeatMs, world.world.clock().wholeSecondMs());
        if (world.elapsedSinceStartMs() < 40000)
            shared::storeShared (sibling->keepAliveUntilMs, world.world.clock().wholeSecondMs() + 5000);
    };
    EXPECT_EQ (runHelper (script), 0);
    EXPECT_TRUE (world.logged ("[duoflect] plugin heartbeat stale -- client dormant"));
    // Last wanted in second 43 (the keep-alive stamped in second 39 reaches
    // second 44); the helper stays 10 s more and leaves in second 54.
    EXPECT_EQ (world.elapsedSinceStartMs(), 54000);
    EXPECT_EQ (world.logMessages().back(), "exiting: no client active (duoflect: dormant; sondrelix: not wanted for 10s)");
}

// One start-up failure case: the sim change that causes it, the expected last log line, the status
// written to both sections, and the expected number of COM uninitialise calls.
struct StartUpFailure
{
    const char* name;
    std::function<void (platform::sim::SimAudioEndpoints&)> script;
    const char* line;
    shared::HelperStatus status;
    int uninitialiseCalls;
};

// Prints only the case name, so gtest output names the case rather than dumping its bytes.
void PrintTo (const StartUpFailure& failure, std::ostream* out)
{
    *out << failure.name;
}

class HelperStartUpFailureTest : public HelperProgramTest, public ::testing::WithParamInterface<StartUpFailure>
{
};

TEST_P (HelperStartUpFailureTest, WritesItsStatusFollowedByAHeartbeatIntoBothSections)
{
    auto meterSection = world.createMeterSection();
    auto sibling = world.createSondrelixSection();
    // Three seconds pass after the sections are created, and now is read after the run. So a
    // heartbeat equal to now must have been written by the helper when it failed.
    world.world.clock().advanceMs (3000);
    GetParam().script (world.world.audioEndpoints());

    EXPECT_EQ (runHelper(), 1);
    const int64_t now = world.world.clock().wholeSecondMs();
    EXPECT_EQ (shared::loadShared (meterSection->helperStatus), static_cast<uint32_t> (GetParam().status));
    EXPECT_EQ (shared::loadShared (meterSection->helperHeartbeatMs), now);
    EXPECT_EQ (shared::loadShared (sibling->helperStatus), static_cast<uint32_t> (GetParam().status));
    EXPECT_EQ (shared::loadShared (sibling->helperHeartbeatMs), now);
    EXPECT_EQ (world.logMessages().back(), GetParam().line);
    EXPECT_TRUE (world.logged ("[duoflect] attached section"));
    EXPECT_TRUE (world.logged ("[sondrelix] attached section"));
    EXPECT_EQ (world.world.audioEndpoints().comUninitialiseCalls(), GetParam().uninitialiseCalls);
}

// COM failing leaves nothing to uninitialise (0 calls); the later two failures happen after COM
// started and uninitialise it once. All three exit with 1.
INSTANTIATE_TEST_SUITE_P (
    Failures, HelperStartUpFailureTest,
    ::testing::Values (
        StartUpFailure { "Com", [] (auto& audio) { audio.comInitialises = false; }, "exiting: CoInitializeEx failed",
                         shared::HelperStatus::captureFailed, 0 },
        StartUpFailure { "NoEndpoint", [] (auto& audio) { audio.endpointPresent = false; },
                         "exiting: no default render endpoint", shared::HelperStatus::noRenderEndpoint, 1 },
        StartUpFailure { "LoopbackClient", [] (auto& audio) { audio.loopbackStarts = false; },
                         "exiting: loopback client failed to start", shared::HelperStatus::captureFailed, 1 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (HelperProgramTest, StartUpFailureWithoutSectionsWritesNoStatusAnywhere)
{
    world.world.audioEndpoints().endpointPresent = false;
    EXPECT_EQ (runHelper(), 1);
    EXPECT_EQ (world.logMessages().back(), "exiting: no default render endpoint");
    // Without a section to report into, the helper does not create the meter section just to write
    // its status.
    EXPECT_FALSE (world.world.sections().exists (shared::referenceMeterSectionName));
}

TEST_F (HelperProgramTest, LoopbackFailingMidRunExitsWithZero)
{
    auto section = world.createMeterSection();
    // The capture fails 4.5 s in. Elapsed time is counted in whole seconds, so the exit is seen at
    // 4000 ms. Beats run to 60 s, so a stale heartbeat cannot end the run first.
    world.world.audioEndpoints().failCaptureFrom (world.world.clock().preciseMs() + 4500);
    EXPECT_EQ (runHelper (beatUntil (*section, 60000)), 0);
    EXPECT_EQ (world.logMessages().back(), "exiting: loopback stopped delivering (GetNextPacketSize failed)");
    EXPECT_EQ (world.elapsedSinceStartMs(), 4000);
    EXPECT_TRUE (world.world.audioEndpoints().captureStopped());
    EXPECT_EQ (world.world.audioEndpoints().comUninitialiseCalls(), 1);
    // Served with the capture running.
    EXPECT_EQ (shared::loadShared (section->helperStatus), static_cast<uint32_t> (shared::HelperStatus::capturing));
}

TEST_F (HelperProgramTest, FailedBufferReadKeepsThePacketPendingAndWaitsBeforeRetrying)
{
    auto section = world.createMeterSection();
    shared::storeShared (section->referenceActive, 1u);
    ToneFeeder tone (world.world, 0.5);
    tone.feed();
    // The first three buffer reads fail, and the capture fails from 100 ms on, which bounds the
    // run.
    world.world.audioEndpoints().failNextBufferReads (3);
    world.world.audioEndpoints().failCaptureFrom (world.world.clock().preciseMs() + 100);
    const int64_t startMs = world.world.clock().preciseMs();
    std::optional<int64_t> firstReleaseSeenMs;

    EXPECT_EQ (runHelper ([&] {
                   tone.feed();
                   if (! firstReleaseSeenMs && world.world.audioEndpoints().packetsReleased() > 0)
                       firstReleaseSeenMs = world.world.clock().preciseMs();
               }),
               0);
    // Each failed read was followed by an 8 ms wait, not by a busy retry; the
    // packet stayed pending and was measured once the read worked.
    ASSERT_TRUE (firstReleaseSeenMs.has_value());
    // Three failed reads, each followed by an 8 ms wait, plus 8 ms more, put the first release at
    // least 32 ms after the start.
    EXPECT_GE (*firstReleaseSeenMs - startMs, 3 * 8 + 8);
    // At the default 48 kHz the feeder sends 480-frame packets, so released frames equal whole
    // packets times 480; no packet was released in part.
    EXPECT_EQ (world.world.audioEndpoints().framesReleased(), world.world.audioEndpoints().packetsReleased() * 480);
    // The packet count in the section equals the packets released, so the packet that was retried
    // was measured only once.
    EXPECT_EQ (shared::loadShared (section->packetCount), static_cast<int64_t> (world.world.audioEndpoints().packetsReleased()));
}

// One mix format to feed, and whether the helper is expected to measure it (heard) or treat it as
// silence.
struct PacketFormat
{
    const char* name;
    uint16_t tag;
    uint16_t bits;
    bool subtypeFloat;
    bool heard;
};

void PrintTo (const PacketFormat& format, std::ostream* out)
{
    *out << format.name;
}

class HelperPacketFormatTest : public HelperProgramTest, public ::testing::WithParamInterface<PacketFormat>
{
};

// A half-scale sine reaches the meter (peak normalised to full scale, so
// 6.02 dB applied) and the recorder's input peak, unless the format is one the
// helper does not read, which is measured as silence.
TEST_P (HelperPacketFormatTest, SamplesReachTheMeterAndTheRecorder)
{
    world.setFormat (GetParam().tag, GetParam().bits, 2, 48000.0, GetParam().subtypeFloat);
    auto section = world.createMeterSection();
    auto sibling = world.createSondrelixSection();
    shared::storeShared (section->referenceActive, 1u);
    ToneFeeder tone (world.world, 0.5);
    // Beats stop after three seconds, so the stale-heartbeat rule ends the run without a runaway.
    auto beat = beatUntil (*section, 3000);
    EXPECT_EQ (runHelper ([&] {
                   beat();
                   tone.feed();
               }),
               0);

    const float appliedGainDb = shared::loadShared (section->appliedGainDb);
    const float inputPeakDb = shared::loadShared (sibling->inputPeakDb);
    // Packets are 10 ms long, so more than 250 packets means over 2.5 s of tone was counted, even
    // for formats measured as silence.
    EXPECT_GT (shared::loadShared (section->packetCount), 250);
    if (GetParam().heard)
    {
        // A 0.5 peak normalised to 1.0 needs 20·log10(2) ≈ 6.02 dB of gain, and the recorder sees
        // the raw peak at −6.02 dB.
        EXPECT_NEAR (appliedGainDb, 6.02f, 0.01f);
        EXPECT_NEAR (inputPeakDb, -6.02f, 0.01f);
        EXPECT_NEAR (shared::loadShared (section->maxPeak), 1.0f, 0.001f);
        EXPECT_GT (shared::loadShared (section->integratedLufs), -10.0f);
    }
    else
    {
        // A stream measured as silence leaves these values: no gain, an input peak of −100 dB, a
        // peak of 0 and an integrated loudness of −70 LUFS.
        EXPECT_EQ (appliedGainDb, 0.0f);
        EXPECT_EQ (inputPeakDb, -100.0f);
        EXPECT_EQ (shared::loadShared (section->maxPeak), 0.0f);
        EXPECT_EQ (shared::loadShared (section->integratedLufs), -70.0f);
    }
}

// Only 24-bit PCM is expected to be unheard; the other five formats must reach both meters.
INSTANTIATE_TEST_SUITE_P (Formats, HelperPacketFormatTest,
                          ::testing::Values (PacketFormat { "Int16", platform::formatTagPcm, 16, false, true },
                                             PacketFormat { "Int32", platform::formatTagPcm, 32, false, true },
                                             PacketFormat { "Float", platform::formatTagIeeeFloat, 32, false, true },
                                             PacketFormat { "ExtensibleFloat", platform::formatTagExtensible, 32, true,
                                                            true },
                                             PacketFormat { "ExtensibleInt32", platform::formatTagExtensible, 32, false,
                                                            true },
                                             PacketFormat { "Int24", platform::formatTagPcm, 24, false, false }),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
