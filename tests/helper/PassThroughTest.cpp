#include "helper/HelperMain.h"
#include "helper/PassThrough.h"
#include "shared/AudioRingFrames.h"
#include "shared/SectionOpeners.h"
#include "shared/SequencedText.h"
#include "tests/helper/HelperTestWorld.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace
{
using namespace helper::testing;
using platform::sim::SimActivation;
using shared::loadShared;
using shared::storeShared;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr uint32_t appPid = 500;
constexpr uint32_t childPid = 501;
constexpr double mixRate = 48000.0;
constexpr uint64_t holdFrames = 2880; // 60 ms at 48 kHz
constexpr float mainLevel = 0.5f;
constexpr float childLevel = 0.25f;
constexpr float appLevel = mainLevel + childLevel;

class PassThroughTest : public ::testing::Test
{
protected:
    PassThroughTest()
    {
        const int64_t t0 = sim().clock().preciseMs();
        sim().processes().setProcesses ({
            { 100, 1, "explorer.exe", t0 - 100000 },
            { hostProcessId, 100, "Live.exe", t0 - 50000 },
            { appPid, 100, "Spotify.exe", t0 - 40000 },
            { childPid, appPid, "Spotify.exe", t0 - 39000 },
        });
        mainSession = audio().addSession (appPid, "spotify-main", mainLevel);
        childSession = audio().addSession (childPid, "spotify-child", childLevel);
    }

    platform::sim::SimPlatform& sim() { return world.world; }
    platform::sim::SimAppAudio& audio() { return sim().appAudio(); }

    // The helper's start-up, then the plug-in served.
    void startHelper()
    {
        passThrough.startUp (true);
        meterClient.tick (sim().clock().wholeSecondMs());
    }

    void nameReference (std::string_view name)
    {
        shared::writeSequencedText (ring->nameSequence, ring->referenceAppId, name);
    }

    // One iteration of the helper's loop, 8 ms after the last, with the
    // plug-in stamping its ring fields and heartbeat as it runs.
    void step()
    {
        sim().clock().advanceMs (8);
        const int64_t now = sim().clock().preciseMs();
        if (wanted)
            storeShared (ring->wantedStampMs, now);
        if (bPlaying)
            storeShared (ring->bPlayingStampMs, now);
        storeShared (section->pluginHeartbeatMs, sim().clock().wholeSecondMs());
        if (now - lastHousekeepingMs >= 1000)
        {
            meterClient.tick (sim().clock().wholeSecondMs());
            lastHousekeepingMs = now;
        }
        passThrough.tick (mixRate);
    }

    void runMs (int milliseconds)
    {
        for (int elapsed = 0; elapsed < milliseconds; elapsed += 8)
            step();
    }

    // Steps until the condition holds; false when it did not within the limit.
    bool runUntil (const std::function<bool()>& condition, int limitMs = 20000)
    {
        for (int elapsed = 0; elapsed < limitMs; elapsed += 8)
        {
            step();
            if (condition())
                return true;
        }
        return false;
    }

    // Captures the named app and lets B play until the app is silenced.
    void silenceApp()
    {
        startHelper();
        nameReference ("spotify");
        runMs (200);
        bPlaying = true;
        ASSERT_TRUE (runUntil ([this] { return loadShared (ring->firstValidFrame) != 0; }));
    }

    uint64_t written() { return shared::framesWrittenOf (*ring); }
    shared::RingFrame frame (uint64_t index) { return shared::ringFrame (*ring, index); }
    int32_t captureState() { return loadShared (ring->captureState); }
    float volume (const std::string& session) { return *audio().volumeOf (session); }

    std::filesystem::path volumesFile() const
    {
        return world.files.path() / "localappdata" / "Quorvale Ruvezud" / "pass-through-volumes.txt";
    }

    std::vector<std::string> volumesLines() const
    {
        std::vector<std::string> lines;
        std::ifstream in (volumesFile());
        for (std::string line; std::getline (in, line);)
            lines.push_back (line);
        return lines;
    }

    void writeVolumesFile (const std::string& text)
    {
        std::filesystem::create_directories (volumesFile().parent_path());
        std::ofstream (volumesFile(), std::ios::binary) << text;
    }

    std::vector<std::string> passThroughMessages()
    {
        std::vector<std::string> messages;
        for (const auto& message : world.logMessages())
            if (message.starts_with ("[pass-through] "))
                messages.push_back (message.substr (15));
        return messages;
    }

    HelperWorld world;
    helper::HelperLog log { world.world };
    helper::LoopbackState loopback = world.loopbackState();
    helper::ReferenceMeterClient meterClient { world.world, log, loopback };
    shared::MappedSection<shared::ReferenceMeterSection> section = world.createMeterSection();
    shared::MappedSection<shared::AudioRingSection> ring = shared::openAudioRing (world.world.sections());
    helper::PassThrough passThrough { world.world, log, meterClient };
    std::string mainSession;
    std::string childSession;
    bool wanted = true;
    bool bPlaying = false;
    int64_t lastHousekeepingMs = 0;
};

TEST_F (PassThroughTest, CapturesTheNamedAppTreeAtItsOwnLevelWhileBIsNotPlaying)
{
    startHelper();
    step();
    EXPECT_EQ (captureState(), shared::captureStateWaiting); // no name yet
    EXPECT_EQ (loadShared (ring->captureSupported), 1u);
    EXPECT_EQ (loadShared (ring->capturePermitted), 1u);
    EXPECT_EQ (loadShared (ring->helperStampMs), sim().clock().preciseMs());

    nameReference ("spotify");
    runMs (200);
    EXPECT_EQ (captureState(), shared::captureStateCapturing);
    EXPECT_EQ (audio().lastActivatedProcess(), appPid);
    EXPECT_THAT (audio().startedRates(), ElementsAre (48000u));
    EXPECT_EQ (loadShared (ring->captureRate), 48000u);
    EXPECT_EQ (loadShared (ring->firstValidFrame), 0u);
    EXPECT_TRUE (passThrough.capturing());

    ASSERT_GT (written(), 0u);
    EXPECT_EQ (frame (written() - 1).left, appLevel);
    EXPECT_EQ (frame (written() - 1).right, -appLevel);
    EXPECT_EQ (volume (mainSession), 1.0f);
    EXPECT_THAT (passThroughMessages(), ElementsAre ("ring attached (supported)",
                                                     "capturing Spotify.exe (pid 500) and the processes it started"));
}

TEST_F (PassThroughTest, SilencingWritesTheFileFirstThenHoldsSixtyMillisecondsOfZerosAndLiftsTheRest)
{
    std::vector<std::vector<std::string>> fileAtEachChange;
    audio().setVolumeHook ([this, &fileAtEachChange] (const std::string&, float) {
        fileAtEachChange.push_back (volumesLines());
    });
    startHelper();
    nameReference ("spotify");
    runMs (200);
    const uint64_t before = written();
    bPlaying = true;
    step();

    const uint64_t marker = loadShared (ring->firstValidFrame);
    EXPECT_EQ (marker, before + holdFrames + 1);
    EXPECT_EQ (volume (mainSession), 1e-5f);
    EXPECT_EQ (volume (childSession), 1e-5f);
    // The own volume was on disk before each session went down.
    ASSERT_EQ (fileAtEachChange.size(), 2u);
    EXPECT_THAT (fileAtEachChange[0], ElementsAre ("9.99999975e-06\t1\tspotify-main\r"));
    EXPECT_THAT (fileAtEachChange[1],
                 ElementsAre ("9.99999975e-06\t1\tspotify-main\r", "9.99999975e-06\t1\tspotify-child\r"));

    runMs (300);
    for (uint64_t i = before; i < before + holdFrames; ++i)
        ASSERT_EQ (frame (i).left, 0.0f) << i;
    for (uint64_t i = before + holdFrames; i < written(); ++i)
    {
        ASSERT_NEAR (frame (i).left, appLevel, 1e-5f) << i;
        ASSERT_NEAR (frame (i).right, -appLevel, 1e-5f) << i;
    }
    EXPECT_GT (written(), before + holdFrames + 4800);
    EXPECT_EQ (captureState(), shared::captureStateCapturing);
    EXPECT_THAT (passThroughMessages(),
                 ElementsAre ("ring attached (supported)", "capturing Spotify.exe (pid 500) and the processes it started",
                              "turned down Spotify.exe (pid 500, volume 1.000)",
                              "turned down Spotify.exe (pid 501, volume 1.000)",
                              "reference app silenced (B is playing through the plugin)"));
}

// A capture whose streams deliver only a moment after it started: turned
// down meanwhile, the app would be heard nowhere until they do. B playing
// turns the app down once the capture has it all.
TEST_F (PassThroughTest, SilencingWaitsUntilTheCaptureHasEveryStreamOfTheApp)
{
    platform::sim::SimActivation slowToConnect;
    slowToConnect.connectsAfterMs = 300.0;
    audio().scriptActivation (slowToConnect);
    startHelper();
    nameReference ("spotify");
    bPlaying = true;
    ASSERT_TRUE (runUntil ([this] { return passThrough.capturing(); }, 2000));
    const int64_t startedMs = sim().clock().preciseMs();

    ASSERT_TRUE (runUntil ([this] { return loadShared (ring->firstValidFrame) != 0; }, 2000));
    EXPECT_GE (sim().clock().preciseMs() - startedMs, 280);
    EXPECT_EQ (volume (mainSession), 1e-5f);
    EXPECT_EQ (volume (childSession), 1e-5f);
    // From the marker on, the ring carries the app at its own level.
    runMs (200);
    const uint64_t marker = loadShared (ring->firstValidFrame);
    ASSERT_GT (written(), marker + 4800);
    for (uint64_t i = marker; i < written(); ++i)
        ASSERT_NEAR (frame (i).left, appLevel, 1e-5f) << i;
}

TEST_F (PassThroughTest, LettingGoOfBRestoresTheAppAndHoldsZerosAgainWithoutAMarker)
{
    silenceApp();
    runMs (200);
    bPlaying = false;
    ASSERT_TRUE (runUntil ([this] { return loadShared (ring->firstValidFrame) == 0; }, 1000));
    const uint64_t restoredAt = written();
    EXPECT_EQ (volume (mainSession), 1.0f);
    EXPECT_EQ (volume (childSession), 1.0f);
    EXPECT_FALSE (std::filesystem::exists (volumesFile()));

    runMs (200);
    for (uint64_t i = restoredAt; i < restoredAt + holdFrames; ++i)
        ASSERT_EQ (frame (i).left, 0.0f) << i;
    EXPECT_EQ (frame (written() - 1).left, appLevel);
    EXPECT_EQ (loadShared (ring->firstValidFrame), 0u);
    const auto messages = passThroughMessages();
    EXPECT_THAT (std::vector (messages.end() - 2, messages.end()),
                 ElementsAre ("2 app(s) back to their own volume", "system playback restored (B let go of)"));
}

TEST_F (PassThroughTest, AVolumeTheUserChangedBecomesTheOwnVolumeAndIsNeverForcedBack)
{
    silenceApp();
    audio().setVolume (mainSession, 0.3f);
    runMs (120); // a turn-down pass
    EXPECT_EQ (volume (mainSession), 0.3f * 1e-5f);
    EXPECT_THAT (volumesLines(), ElementsAre ("3.00000011e-06\t0.300000012\tspotify-main\r",
                                              "9.99999975e-06\t1\tspotify-child\r"));

    // Above 1 is capped.
    audio().setVolume (childSession, 1.5f);
    runMs (120);
    EXPECT_EQ (volume (childSession), 1e-5f);

    // Changed again after the last pass: restoring leaves it as the user set it.
    audio().setVolume (mainSession, 0.6f);
    storeShared (ring->bPlayingStampMs, 1);
    bPlaying = false;
    step();
    EXPECT_EQ (loadShared (ring->firstValidFrame), 0u);
    EXPECT_EQ (volume (mainSession), 0.6f);
    EXPECT_EQ (volume (childSession), 1.0f);
}

TEST_F (PassThroughTest, NewSessionsOfTheAppAreTurnedDownAndEndedOnesRestoredWhileSilenced)
{
    silenceApp();
    const int64_t now = sim().clock().preciseMs();
    sim().processes().addProcess ({ 502, childPid, "Spotify.exe", now });
    const auto lateSession = audio().addSession (502, "spotify-late", 0.1f);
    audio().setVolume (childSession, 0.9f * 1e-5f); // the app moved it itself
    audio().endSession (childSession);
    runMs (120);
    EXPECT_EQ (volume (lateSession), 1e-5f);
    // An ended session is let go of: it still sits at what the app set. The
    // app's own volume stays in the file until the system confirms it.
    EXPECT_EQ (volume (childSession), 0.9f * 1e-5f);
    EXPECT_THAT (volumesLines(), ElementsAre ("9.99999975e-06\t1\tspotify-main\r", "9.99999975e-06\t1\tspotify-late\r",
                                              "9.99999975e-06\t1\tspotify-child\r"));
}

// The app ends its session while turned down (the next track, a pause that
// lets go of the device) and the system starts its next one at the volume it
// kept: at the turned-down level, or at one below it left by an earlier
// helper. The new session carries the app's own volume, and so does what the
// system keeps for the app after B lets go.
class NewSessionStartTest : public PassThroughTest, public ::testing::WithParamInterface<float>
{
};

TEST_P (NewSessionStartTest, ANewSessionThatStartsTurnedDownCarriesTheAppsOwnVolume)
{
    audio().setVolume (mainSession, 0.8f);
    silenceApp();
    ASSERT_EQ (volume (mainSession), 0.8e-5f);
    audio().endSession (mainSession);
    runMs (120);
    const auto next = audio().addSession (appPid, "spotify-main", mainLevel);
    audio().setVolume (next, GetParam());
    runMs (120);
    EXPECT_EQ (volume (next), 0.8e-5f);
    EXPECT_TRUE (world.logged ("[pass-through] turned down Spotify.exe (pid 500, volume 0.800)"));

    bPlaying = false;
    runMs (500);
    EXPECT_EQ (volume (next), 0.8f);
    EXPECT_EQ (audio().keptVolumeOf ("spotify-main"), std::optional (0.8f));
    EXPECT_FALSE (std::filesystem::exists (volumesFile()));
}

INSTANTIATE_TEST_SUITE_P (AtOrBelowTheTurnedDownLevel, NewSessionStartTest, ::testing::Values (0.8e-5f, 0.8e-10f));

// The app's only session ends while turned down and B lets go meanwhile.
// Where the system takes the volume it keeps for an app, it keeps the own
// volume from then on; where it does not, the app's next session is put back
// as soon as a retry finds it.
class EndedSessionTest : public PassThroughTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P (EndedSessionTest, AnAppWithoutASessionAtTheLetGoGetsItsOwnVolumeBack)
{
    const bool systemTakesKeptVolumes = GetParam();
    if (systemTakesKeptVolumes)
        audio().takeKeptVolumes();
    silenceApp();
    audio().endSession (mainSession);
    bPlaying = false;
    runMs (500);
    ASSERT_TRUE (world.logged ("[pass-through] system playback restored (B let go of)"));
    EXPECT_EQ (audio().keptVolumeOf ("spotify-main"), std::optional (systemTakesKeptVolumes ? 1.0f : 1e-5f));
    EXPECT_EQ (volumesLines().size(), systemTakesKeptVolumes ? 0u : 1u);

    const auto resumed = audio().addSession (appPid, "spotify-main", mainLevel);
    runMs (5100);
    EXPECT_EQ (volume (resumed), 1.0f);
    EXPECT_FALSE (std::filesystem::exists (volumesFile()));
}

INSTANTIATE_TEST_SUITE_P (SystemTakesKeptVolumesOrNot, EndedSessionTest, ::testing::Bool());

// The sound system goes away while the app is turned down: nothing can be
// put back, so the file keeps every own volume. A helper that lives on puts
// them back once the system is back; one that exits leaves them to the next.
class SystemGoneTest : public PassThroughTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P (SystemGoneTest, PutBacksTheSystemDidNotConfirmStayInTheFileUntilItIsBack)
{
    const bool helperExits = GetParam();
    silenceApp();
    audio().stopSystem();
    if (helperExits)
    {
        passThrough.cleanUp();
    }
    else
    {
        bPlaying = false;
        runMs (500);
    }
    EXPECT_THAT (volumesLines(), ElementsAre ("9.99999975e-06\t1\tspotify-child\r", "9.99999975e-06\t1\tspotify-main\r"));
    if (helperExits)
    {
        EXPECT_TRUE (world.logged ("[pass-through] 2 app volume(s) kept until the sound server confirms them"));
    }

    audio().startSystem();
    const auto main = audio().addSession (appPid, "spotify-main", mainLevel);
    const auto child = audio().addSession (childPid, "spotify-child", childLevel);
    ASSERT_EQ (volume (main), 1e-5f);
    if (helperExits)
    {
        helper::PassThrough next { world.world, log, meterClient };
        next.startUp (true);
    }
    else
    {
        runMs (5100);
    }
    EXPECT_EQ (volume (main), 1.0f);
    EXPECT_EQ (volume (child), 1.0f);
    EXPECT_FALSE (std::filesystem::exists (volumesFile()));
}

INSTANTIATE_TEST_SUITE_P (HelperLivesOnOrExits, SystemGoneTest, ::testing::Bool());

// A sound server too busy to answer a listing in time has not ended the
// app's sessions: put back then, the app would play at its own level into
// the system and into B. Passes with no answer change nothing.
TEST_F (PassThroughTest, ListingsLeftUnansweredLeaveTheAppTurnedDown)
{
    silenceApp();
    const int changesBefore = audio().volumeChanges();
    const auto fileBefore = volumesLines();
    audio().leaveListingsUnanswered (true);
    runMs (5000);
    audio().leaveListingsUnanswered (false);
    runMs (3000);

    EXPECT_EQ (volume (mainSession), 1e-5f);
    EXPECT_EQ (volume (childSession), 1e-5f);
    EXPECT_EQ (audio().volumeChanges(), changesBefore);
    EXPECT_EQ (volumesLines(), fileBefore);
    EXPECT_EQ (captureState(), shared::captureStateCapturing);
}

TEST_F (PassThroughTest, SessionsOutsideTheTreeOrOfAReusedParentIdAreLeftAlone)
{
    const int64_t t0 = sim().clock().preciseMs();
    // Its parent id is the app's, but it is older than the app: another parent
    // had that id before.
    sim().processes().addProcess ({ 700, appPid, "notepad.exe", t0 - 60000 });
    const auto stranger = audio().addSession (700, "notepad", 0.1f);
    const auto hostSession = audio().addSession (hostProcessId, "host", 0.1f);
    silenceApp();
    runMs (300);
    EXPECT_EQ (volume (stranger), 1.0f);
    EXPECT_EQ (volume (hostSession), 1.0f);
}

TEST_F (PassThroughTest, TheHostsOwnTreeIsNeverCapturedEvenWhenItRunsTheNamedProgram)
{
    const int64_t t0 = sim().clock().preciseMs();
    sim().processes().setProcesses ({
        { 100, 1, "explorer.exe", t0 - 100000 },
        { 90, 100, "wrapper.exe", t0 - 60000 },
        { hostProcessId, 90, "Live.exe", t0 - 50000 },
        { 600, 90, "Spotify.exe", t0 - 70000 }, // older than the wrapper: its parent id is stale
        { 610, hostProcessId, "Spotify.exe", t0 - 45000 },
    });
    startHelper();
    nameReference ("spotify");
    runMs (100);
    EXPECT_EQ (audio().lastActivatedProcess(), 600u);

    sim().processes().removeProcess (600);
    runMs (1100);
    EXPECT_EQ (captureState(), shared::captureStateWaiting);
    EXPECT_EQ (audio().activationCalls(), 1);
    EXPECT_TRUE (world.logged ("[pass-through] capture stopped (the reference app is not running)"));
}

// Where the sound server is one of several, a same-named app that plays into
// another one is passed over; the app found keeps being the reference while
// it has no stream here, between tracks.
TEST_F (PassThroughTest, OnOneOfSeveralServersOnlyAnAppWithAStreamThereIsCaptured)
{
    const int64_t t0 = sim().clock().preciseMs();
    audio().setOneOfSeveralServers (true);
    sim().processes().addProcess ({ 600, 100, "Spotify.exe", t0 - 90000 }); // older, heard by another server
    startHelper();
    nameReference ("spotify");
    runMs (100);
    EXPECT_EQ (audio().lastActivatedProcess(), appPid);

    audio().endSession (mainSession);
    audio().endSession (childSession);
    runMs (2100);
    EXPECT_EQ (audio().activationCalls(), 1);
    EXPECT_EQ (captureState(), shared::captureStateCapturing);

    // Only the other one runs now: nothing here is the reference.
    sim().processes().removeProcess (childPid);
    sim().processes().removeProcess (appPid);
    runMs (1100);
    EXPECT_EQ (captureState(), shared::captureStateWaiting);
    EXPECT_EQ (audio().activationCalls(), 1);
}

TEST_F (PassThroughTest, ANewNameStopsTheCaptureAndStartsTheNewAppInTheSameTick)
{
    const int64_t t0 = sim().clock().preciseMs();
    sim().processes().addProcess ({ 800, 100, "TIDAL.exe", t0 - 1000 });
    audio().addSession (800, "tidal", 0.125f);
    silenceApp();
    nameReference ("tidal");
    ASSERT_TRUE (runUntil ([this] { return audio().lastActivatedProcess() == 800u; }, 1200));
    EXPECT_EQ (captureState(), shared::captureStateCapturing);
    EXPECT_EQ (volume (mainSession), 1.0f);
    const auto messages = passThroughMessages();
    ASSERT_GE (messages.size(), 6u);
    // B still plays: the new app is silenced at once.
    EXPECT_THAT (std::vector (messages.end() - 6, messages.end()),
                 ElementsAre ("2 app(s) back to their own volume",
                              "system playback restored (the reference app changed)",
                              "capture stopped (the reference app changed)",
                              "capturing TIDAL.exe (pid 800) and the processes it started",
                              "turned down TIDAL.exe (pid 800, volume 1.000)",
                              "reference app silenced (B is playing through the plugin)"));
    runMs (100);
    EXPECT_NE (loadShared (ring->firstValidFrame), 0u);
    EXPECT_NEAR (frame (written() - 1).left, 0.125f, 1e-6f);
}

TEST_F (PassThroughTest, StaleWantedStampSwitchesOffAndAnEmptyNameWaits)
{
    silenceApp();
    wanted = false;
    ASSERT_TRUE (runUntil ([this] { return captureState() == shared::captureStateOff; }, 6000));
    EXPECT_FALSE (passThrough.capturing());
    EXPECT_EQ (volume (mainSession), 1.0f);
    EXPECT_TRUE (world.logged ("[pass-through] system playback restored (pass-through switched off)"));
    EXPECT_TRUE (world.logged ("[pass-through] capture stopped (pass-through switched off)"));

    wanted = true;
    bPlaying = false;
    runMs (1100); // the next scan
    EXPECT_EQ (captureState(), shared::captureStateCapturing);
    nameReference ("");
    step();
    EXPECT_EQ (captureState(), shared::captureStateWaiting);
    EXPECT_TRUE (world.logged ("[pass-through] capture stopped (no reference app named)"));
}

TEST_F (PassThroughTest, ALoudPacketWhileSilencedIsHeldWithSixtyMillisecondsMoreAndARescanFollows)
{
    silenceApp();
    const uint64_t silencedAt = loadShared (ring->firstValidFrame) - 1 - holdFrames;
    // A new process of the app plays at full volume before the next pass,
    // which comes 100 ms after silencing.
    const int64_t now = sim().clock().preciseMs();
    sim().processes().addProcess ({ 503, appPid, "Spotify.exe", now });
    const auto loud = audio().addSession (503, "spotify-new", 0.5f);
    ASSERT_TRUE (runUntil ([this] { return world.logged ("[pass-through] turned down Spotify.exe (pid 503, volume 1.000)"); },
                           200));
    EXPECT_LT (sim().clock().preciseMs() - now, 100); // before the regular pass was due
    runMs (200);
    EXPECT_EQ (volume (loud), 1e-5f);
    uint64_t zeros = 0;
    for (uint64_t i = silencedAt; i < written(); ++i)
        zeros += frame (i).left == 0.0f ? 1 : 0;
    // The first hold, then the loud packet and the 60 ms after it.
    EXPECT_GE (zeros, holdFrames + 480 + holdFrames);
    EXPECT_NEAR (frame (written() - 1).left, appLevel + 0.5f, 1e-5f);
    EXPECT_EQ (world.countMessages (
                   "[pass-through] held back a packet too loud to be the lifted capture (peak 50000.8) -- rescanning"),
               1);
    EXPECT_EQ (captureState(), shared::captureStateCapturing);
    EXPECT_NE (loadShared (ring->firstValidFrame), 0u);
}

// A busy server delivers most of a second captured before the child's
// turn-down took effect: held back, and the app stays captured.
TEST_F (PassThroughTest, ASecondOfAudioFromBeforeTheTurnDownIsHeldBackWithoutGivingUpTheApp)
{
    audio().refuseVolumeChanges (childSession);
    silenceApp();
    runMs (900);
    audio().setVolume (childSession, 1e-5f);
    runMs (1000);
    EXPECT_EQ (captureState(), shared::captureStateCapturing);
    EXPECT_NE (loadShared (ring->firstValidFrame), 0u);
    EXPECT_FALSE (world.logged ("[pass-through] system playback restored (the app cannot be captured cleanly)"));
    EXPECT_NEAR (frame (written() - 1).left, appLevel, 1e-3f);
}

TEST_F (PassThroughTest, AnAppThatKeepsBypassingItsTurnedDownSessionsIsGivenBackItsVolumeAndReported)
{
    // One session will not be turned down: its audio reaches the capture at full level.
    audio().refuseVolumeChanges (childSession);
    silenceApp();
    ASSERT_TRUE (runUntil ([this] { return captureState() == shared::captureStateUnclean; }, 3000));
    EXPECT_EQ (loadShared (ring->firstValidFrame), 0u);
    EXPECT_EQ (volume (mainSession), 1.0f);
    EXPECT_FALSE (std::filesystem::exists (volumesFile()));
    EXPECT_TRUE (world.logged ("[pass-through] system playback restored (the app cannot be captured cleanly)"));
    // Eighteen holds in under 2 s: the line once.
    EXPECT_EQ (world.countMessages (
                   "[pass-through] held back a packet too loud to be the lifted capture (peak 25000.5) -- rescanning"),
               1);

    // B keeps playing: no second silencing, no more holds, the line once.
    const uint64_t after = written();
    runMs (3000);
    EXPECT_EQ (captureState(), shared::captureStateUnclean);
    EXPECT_EQ (world.countMessages ("[pass-through] reference app silenced (B is playing through the plugin)"), 1);
    EXPECT_EQ (world.countMessages ("[pass-through] Spotify.exe (pid 500) cannot be captured cleanly: part of its "
                                    "audio bypasses its turned-down sessions"),
               1);
    EXPECT_EQ (frame (written() - 1).left, appLevel);
    EXPECT_GT (written(), after);

    // A new capture may try again.
    wanted = false;
    runMs (5200);
    wanted = true;
    runMs (1100);
    EXPECT_EQ (world.countMessages ("[pass-through] reference app silenced (B is playing through the plugin)"), 2);
}

// A busy system hands packets on long after it captured them. Audio captured
// before the turn-down landed is held back however late it comes; audio that
// bypasses the turned-down sessions still gives the app up.
struct LateDeliveryCase
{
    const char* name;
    int64_t deliversAfterMs;
    bool bypasses;
};

class LateDeliveryTest : public PassThroughTest, public ::testing::WithParamInterface<LateDeliveryCase>
{
};

TEST_P (LateDeliveryTest, OnlyAudioCapturedAfterTheTurnDownLandedCountsTowardGivingUp)
{
    const auto& late = GetParam();
    SimActivation activation;
    activation.deliversAfterMs = late.deliversAfterMs;
    audio().scriptActivation (activation);
    if (late.bypasses)
        audio().refuseVolumeChanges (childSession);
    startHelper();
    nameReference ("spotify");
    // What is still on its way at the turn-down was captured at the app's own level.
    runMs (static_cast<int> (late.deliversAfterMs) + 200);
    bPlaying = true;
    ASSERT_TRUE (runUntil ([this] { return loadShared (ring->firstValidFrame) != 0; }));
    const uint64_t silencedAt = loadShared (ring->firstValidFrame) - 1 - holdFrames;

    const bool givenUp = runUntil ([this] { return captureState() == shared::captureStateUnclean; },
                                   static_cast<int> (late.deliversAfterMs) + 3000);
    EXPECT_EQ (givenUp, late.bypasses);
    EXPECT_EQ (world.logged ("[pass-through] system playback restored (the app cannot be captured cleanly)"), late.bypasses);
    // Never the app lifted from its own level.
    for (uint64_t i = silencedAt; i < written(); ++i)
        ASSERT_LE (frame (i).left, appLevel + 1e-3f) << i;
    if (! late.bypasses)
    {
        EXPECT_NE (loadShared (ring->firstValidFrame), 0u);
        EXPECT_NEAR (frame (written() - 1).left, appLevel, 1e-3f);
    }
}

INSTANTIATE_TEST_SUITE_P (Deliveries, LateDeliveryTest,
                          ::testing::Values (LateDeliveryCase { "OnTime", 0, false },
                                             LateDeliveryCase { "OneAndAHalfSecondsLate", 1500, false },
                                             LateDeliveryCase { "OnTimeBypassing", 0, true },
                                             LateDeliveryCase { "OneAndAHalfSecondsLateBypassing", 1500, true }),
                          [] (const ::testing::TestParamInfo<LateDeliveryCase>& info) { return std::string (info.param.name); });

struct ActivationFailureCase
{
    const char* name;
    SimActivation activation;
    const char* line;
    bool disablesForGood;
};

class ActivationFailureTest : public PassThroughTest, public ::testing::WithParamInterface<ActivationFailureCase>
{
};

TEST_P (ActivationFailureTest, IsLoggedAndEitherDisablesProcessCaptureOrRetriesAfterTenSeconds)
{
    const auto& failure = GetParam();
    audio().scriptActivation (failure.activation);
    startHelper();
    nameReference ("spotify");
    ASSERT_TRUE (runUntil ([this, &failure] { return world.logged (failure.line); }, 7000));
    const int64_t failedAt = sim().clock().preciseMs();
    step();
    EXPECT_EQ (loadShared (ring->captureSupported), failure.disablesForGood ? 0u : 1u);
    EXPECT_EQ (captureState(), failure.disablesForGood ? shared::captureStateOff : shared::captureStateWaiting);

    ASSERT_EQ (runUntil ([this] { return passThrough.capturing(); }, 12000), ! failure.disablesForGood);
    EXPECT_EQ (audio().activationCalls(), failure.disablesForGood ? 1 : 2);
    if (! failure.disablesForGood)
    {
        EXPECT_GT (sim().clock().preciseMs() - failedAt, 10000);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Outcomes, ActivationFailureTest,
    ::testing::Values (
        ActivationFailureCase { "CallFails", { SimActivation::Outcome::callFails, 0x80070005, 0.0, 0 },
                                "[pass-through] process loopback could not be opened (0x80070005)", true },
        ActivationFailureCase { "CompletesWithFailure",
                                { SimActivation::Outcome::completesWithFailure, 0x88890004, 40.0, 0 },
                                "[pass-through] process loopback could not be opened (0x88890004)", true },
        ActivationFailureCase { "TimesOut", { SimActivation::Outcome::activated, 0, 6000.0, 0 },
                                "[pass-through] process loopback could not be opened (0x800705b4)", false },
        ActivationFailureCase { "WillNotStart", { SimActivation::Outcome::activated, 0, 0.0, 0x88890008 },
                                "[pass-through] process loopback would not start (0x88890008)", false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (PassThroughTest, TheActivationWaitKeepsTheRingStampedAndALateCompletionChangesNothing)
{
    audio().scriptActivation ({ SimActivation::Outcome::activated, 0, 6000.0, 0 });
    startHelper();
    nameReference ("spotify");
    step();
    const int64_t began = sim().clock().preciseMs();
    while (sim().clock().preciseMs() - began < 4900)
    {
        step();
        ASSERT_EQ (loadShared (ring->helperStampMs), sim().clock().preciseMs());
        ASSERT_EQ (captureState(), shared::captureStateWaiting);
    }

    runMs (1500); // past the wait and past the completion
    audio().deliverDueCompletions();
    EXPECT_EQ (audio().lateCompletions(), 1);
    EXPECT_FALSE (passThrough.capturing());
    EXPECT_EQ (audio().runningCaptures(), 0);
    EXPECT_EQ (world.countMessages ("[pass-through] process loopback could not be opened (0x800705b4)"), 1);
}

// The helper's own loop, with nothing ticking for it, keeps its heartbeat and
// the ring's stamp while the activation is awaited.
TEST_F (PassThroughTest, TheHelperLoopKeepsItsHeartbeatThroughTheActivationWait)
{
    audio().scriptActivation ({ SimActivation::Outcome::activated, 0, 6000.0, 0 });
    sim().audioEndpoints().version = platform::OsVersion { 10, 0, 19045 };
    nameReference ("spotify");
    const int64_t start = sim().clock().preciseMs();
    int64_t waitBegan = -1;
    int64_t oldestHeartbeatMs = 0;
    int64_t oldestRingStampMs = 0;
    sim().clock().setSleepHook ([&] (int)
                                {
                                    const int64_t now = sim().clock().preciseMs();
                                    const int64_t second = sim().clock().wholeSecondMs();
                                    storeShared (ring->wantedStampMs, now);
                                    storeShared (section->pluginHeartbeatMs, second);
                                    if (waitBegan < 0 && audio().activationCalls() == 1)
                                        waitBegan = now;
                                    if (waitBegan >= 0 && now - waitBegan < 4900)
                                    {
                                        oldestHeartbeatMs = std::max (oldestHeartbeatMs, second - loadShared (section->helperHeartbeatMs));
                                        oldestRingStampMs = std::max (oldestRingStampMs, now - loadShared (ring->helperStampMs));
                                    }
                                    if ((waitBegan >= 0 && now - waitBegan > 7000) || now - start > 60000)
                                        sim().audioEndpoints().failCaptureFrom (0);
                                });
    EXPECT_EQ (helper::helperMain (sim()), 0);
    ASSERT_GE (waitBegan, 0);
    EXPECT_LE (oldestHeartbeatMs, 1000);
    EXPECT_LE (oldestRingStampMs, 100);
    EXPECT_EQ (world.countMessages ("[pass-through] process loopback could not be opened (0x800705b4)"), 1);
}

TEST_F (PassThroughTest, ACaptureThatStopsDeliveringRestoresTheAppAndIsRetriedAfterTenSeconds)
{
    silenceApp();
    audio().failProcessCaptureFrom (sim().clock().preciseMs() + 50);
    runMs (100);
    EXPECT_FALSE (passThrough.capturing());
    EXPECT_EQ (volume (mainSession), 1.0f);
    EXPECT_TRUE (world.logged ("[pass-through] system playback restored (the capture stopped delivering)"));
    EXPECT_TRUE (world.logged ("[pass-through] capture stopped (the capture stopped delivering)"));
    EXPECT_EQ (captureState(), shared::captureStateWaiting);

    audio().failProcessCaptureFrom (std::numeric_limits<int64_t>::max());
    runMs (9800);
    EXPECT_EQ (audio().activationCalls(), 1);
    runMs (1200);
    EXPECT_EQ (audio().activationCalls(), 2);
    EXPECT_TRUE (passThrough.capturing());
}

TEST_F (PassThroughTest, StartUpPutsBackWhatAnEarlierHelperLeftTurnedDownAndRetriesTheRest)
{
    // An earlier helper died with the app turned down; the system kept the
    // volume under the session identifier across the app's restart.
    audio().setVolume (mainSession, 8e-6f);
    audio().setVolume (childSession, 0.4f); // the user has moved it since
    writeVolumesFile ("8.00000013e-06\t0.800000012\tspotify-main\r\n"
                      "9.99999975e-06\t1\tspotify-child\r\n"
                      "5e-06\t0.5\tapp-not-running\r\n"
                      "malformed line\r\n");
    startHelper();
    EXPECT_EQ (volume (mainSession), 0.8f);
    EXPECT_EQ (volume (childSession), 0.4f);
    EXPECT_THAT (volumesLines(), ElementsAre ("4.99999987e-06\t0.5\tapp-not-running\r"));
    EXPECT_THAT (passThroughMessages(), ElementsAre ("3 app volume(s) from an earlier helper to put back",
                                                     "put back an app left turned down by an earlier helper (0.800)"));

    wanted = false;
    runMs (2000);
    sim().processes().addProcess ({ 900, 100, "other.exe", sim().clock().preciseMs() });
    const auto returning = audio().addSession (900, "app-not-running", 0.2f);
    audio().setVolume (returning, 5e-6f);
    runMs (2000);
    EXPECT_EQ (volume (returning), 5e-6f); // the retry waits 5 s between passes
    runMs (1100);
    EXPECT_EQ (volume (returning), 0.5f);
    EXPECT_FALSE (std::filesystem::exists (volumesFile()));
}

// The same with a server too busy to list its sessions: what the earlier
// helper left waits for a listing that answers, not handed to the server
// for the app's next session while this one still plays turned down.
TEST_F (PassThroughTest, StartUpWithListingsUnansweredPutsBackOnceTheyAnswer)
{
    audio().takeKeptVolumes();
    audio().setVolume (mainSession, 8e-6f);
    writeVolumesFile ("8.00000013e-06\t0.800000012\tspotify-main\r\n");
    audio().leaveListingsUnanswered (true);
    startHelper();
    runMs (6000);
    EXPECT_EQ (volume (mainSession), 8e-6f);
    EXPECT_THAT (volumesLines(), ElementsAre ("8.00000013e-06\t0.800000012\tspotify-main\r"));

    audio().leaveListingsUnanswered (false);
    runMs (5200);
    EXPECT_EQ (volume (mainSession), 0.8f);
    EXPECT_FALSE (std::filesystem::exists (volumesFile()));
}

TEST_F (PassThroughTest, ASessionLeftTurnedDownKeepsItsSavedOwnVolumeWhenTurnedDownAgain)
{
    sim().processes().removeProcess (appPid);
    sim().processes().removeProcess (childPid);
    audio().endSession (mainSession);
    audio().endSession (childSession);
    writeVolumesFile ("9.99999975e-06\t0.699999988\tspotify-main\r\n");
    startHelper();
    EXPECT_THAT (volumesLines(), ElementsAre ("9.99999975e-06\t0.699999988\tspotify-main\r"));

    // The app comes back at the volume the system kept, and B is playing already.
    const int64_t now = sim().clock().preciseMs();
    sim().processes().addProcess ({ 510, 100, "Spotify.exe", now });
    const auto session = audio().addSession (510, "spotify-main", mainLevel);
    audio().setVolume (session, 1e-5f);
    nameReference ("spotify");
    bPlaying = true;
    runMs (300);
    EXPECT_EQ (volume (session), 0.7f * 1e-5f);
    EXPECT_TRUE (world.logged ("[pass-through] turned down Spotify.exe (pid 510, volume 0.700)"));

    bPlaying = false;
    runMs (500);
    EXPECT_EQ (volume (session), 0.7f);
}

TEST_F (PassThroughTest, AHelperThatDiedSilencedIsCorrectedByTheNextAfterTheAppRestarted)
{
    silenceApp();
    // The helper dies: nothing is restored.
    ASSERT_EQ (volume (mainSession), 1e-5f);

    // The app restarts: new process, new sessions, the kept volume.
    audio().endSession (mainSession);
    audio().endSession (childSession);
    sim().processes().removeProcess (appPid);
    sim().processes().removeProcess (childPid);
    const int64_t now = sim().clock().preciseMs();
    sim().processes().addProcess ({ 520, 100, "Spotify.exe", now });
    const auto restarted = audio().addSession (520, "spotify-main", mainLevel);
    EXPECT_EQ (volume (restarted), 1e-5f);

    helper::PassThrough next { world.world, log, meterClient };
    next.startUp (true);
    EXPECT_EQ (volume (restarted), 1.0f);
    EXPECT_TRUE (world.logged ("[pass-through] put back an app left turned down by an earlier helper (1.000)"));
}

TEST_F (PassThroughTest, CleanUpStopsTheCaptureAndRestoresEverySession)
{
    silenceApp();
    passThrough.cleanUp();
    EXPECT_EQ (volume (mainSession), 1.0f);
    EXPECT_EQ (volume (childSession), 1.0f);
    EXPECT_EQ (audio().runningCaptures(), 0);
    EXPECT_FALSE (std::filesystem::exists (volumesFile()));
    const auto messages = passThroughMessages();
    EXPECT_THAT (std::vector (messages.end() - 3, messages.end()),
                 ElementsAre ("2 app(s) back to their own volume", "system playback restored (helper exiting)",
                              "capture stopped (helper exiting)"));
}

TEST_F (PassThroughTest, WithoutProcessCaptureTheRingSaysSoAndPassThroughStaysOff)
{
    passThrough.startUp (false);
    meterClient.tick (sim().clock().wholeSecondMs());
    nameReference ("spotify");
    runMs (2000);
    EXPECT_EQ (loadShared (ring->captureSupported), 0u);
    EXPECT_EQ (captureState(), shared::captureStateOff);
    EXPECT_EQ (audio().activationCalls(), 0);
    EXPECT_THAT (passThroughMessages(), ElementsAre ("ring attached (needs Windows 10 2004 or later)"));
}

TEST_F (PassThroughTest, NothingIsTouchedBeforeThePlugInIsServed)
{
    passThrough.startUp (true);
    storeShared (section->pluginHeartbeatMs, 0);
    passThrough.tick (mixRate);
    EXPECT_EQ (loadShared (ring->helperStampMs), 0);
    EXPECT_THAT (passThroughMessages(), IsEmpty());
}
} // namespace

namespace
{
// The whole helper: its start-up puts back what an earlier helper left, the
// pass-through capture feeds the meters instead of the default output, and
// its exit restores the app.
TEST (PassThroughInHelperTest, StartUpPutsBackAndExitRestores)
{
    HelperWorld world;
    auto& sim = world.world;
    sim.audioEndpoints().version = platform::OsVersion { 10, 0, 19045 };
    const int64_t t0 = sim.clock().preciseMs();
    sim.processes().setProcesses ({ { 100, 1, "explorer.exe", t0 - 1000 }, { appPid, 100, "Spotify.exe", t0 - 500 } });
    const auto left = sim.appAudio().addSession (90, "left-by-a-dead-helper", 0.1f);
    sim.appAudio().setVolume (left, 2.5e-6f);
    const auto app = sim.appAudio().addSession (appPid, "spotify-main", mainLevel);
    const auto file = world.files.path() / "localappdata" / "Quorvale Ruvezud" / "pass-through-volumes.txt";
    std::filesystem::create_directories (file.parent_path());
    std::ofstream (file) << "2.5e-06\t0.25\tleft-by-a-dead-helper\n";

    auto section = world.createMeterSection();
    storeShared (section->referenceActive, 1u);
    auto ring = shared::openAudioRing (sim.sections());
    shared::writeSequencedText (ring->nameSequence, ring->referenceAppId, "spotify");
    float volumeWhileRunning = 0.0f;
    sim.clock().setSleepHook ([&] (int) {
        const int64_t now = sim.clock().preciseMs();
        storeShared (section->pluginHeartbeatMs, sim.clock().wholeSecondMs());
        storeShared (ring->wantedStampMs, now);
        storeShared (ring->bPlayingStampMs, now);
        if (now - t0 > 3000 && volumeWhileRunning == 0.0f)
        {
            volumeWhileRunning = *sim.appAudio().volumeOf (app);
            sim.audioEndpoints().failCaptureFrom (0);
        }
    });
    EXPECT_EQ (helper::helperMain (sim), 0);

    EXPECT_EQ (*sim.appAudio().volumeOf (left), 0.25f);
    EXPECT_EQ (volumeWhileRunning, 1e-5f);
    EXPECT_EQ (*sim.appAudio().volumeOf (app), 1.0f);
    EXPECT_FALSE (std::filesystem::exists (file));
    // B was metered from the lifted capture.
    EXPECT_GT (loadShared (section->packetCount), 250u);

    const auto messages = world.logMessages();
    ASSERT_GE (messages.size(), 5u);
    EXPECT_EQ (messages[2], "[pass-through] 1 app volume(s) from an earlier helper to put back");
    EXPECT_EQ (messages[3], "[pass-through] put back an app left turned down by an earlier helper (0.250)");
    EXPECT_THAT (std::vector (messages.end() - 4, messages.end()),
                 ElementsAre ("exiting: loopback stopped delivering (GetNextPacketSize failed)",
                              "[pass-through] 1 app(s) back to their own volume",
                              "[pass-through] system playback restored (helper exiting)",
                              "[pass-through] capture stopped (helper exiting)"));
}
} // namespace
