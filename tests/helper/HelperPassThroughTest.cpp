// Pass-through of the real helper executable against a private PulseAudio
// daemon: a music app of its own process tree plays known tones; the plug-in's
// side of the sections lives in this process and asks for the app while B
// plays through it.
#include "helper/PacketSamples.h"
#include "helper/VolumesFile.h"
#include "platform/Platform.h"
#include "platform/linux/PulseAppSessions.h"
#include "shared/AudioRingFrames.h"
#include "shared/ReferenceMeterSection.h"
#include "shared/SectionOpeners.h"
#include "shared/SequencedText.h"
#include "shared/SharedField.h"
#include "tests/helper/FramePlacement.h"
#include "tests/helper/PrivatePulseServer.h"
#include "tests/helper/ScriptGroup.h"
#include "tests/helper/SinkListening.h"
#include "tests/helper/SlowServerProxy.h"
#include "tests/helper/TonePlayerCommand.h"
#include "tests/support/EnvironmentGuard.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace
{
using namespace helper::testing;
using testsupport::ChildProcess;
using shared::loadShared;
using shared::storeShared;

// The plug-in's threads run ahead of ordinary ones: on a busy machine an
// ordinary thread can wait hundreds of ms for a core. The stand-ins for them
// do so where the system allows, so that what the tests see is the helper's
// doing.
void keepAhead()
{
    sched_param priority {};
    priority.sched_priority = 1;
    pthread_setschedparam (pthread_self(), SCHED_RR, &priority);
}

// The plug-in's side: beats, wants pass-through of the named app and, while
// `bPlaying` holds, stamps B as playing. The player is this test's own child,
// so the test names no host whose process tree would hide it.
class PlugInSide
{
public:
    explicit PlugInSide (const std::string& appName, uint32_t hostProcessId = 0)
        : section (shared::createReferenceMeterSection (platform->sections(), hostProcessId, platform->clock().wholeSecondMs())),
          ring (shared::openAudioRing (platform->sections()))
    {
        if (ring)
            shared::writeSequencedText (ring->nameSequence, ring->referenceAppId, appName);
        stamper = std::thread ([this] {
            // A stamp older than 400 ms lets go of B.
            keepAhead();
            std::unique_lock lock (stopMutex);
            do
                stamp();
            while (! stopWanted.wait_for (lock, stampPeriod, [this] { return stopping; }));
        });
    }

    ~PlugInSide()
    {
        {
            const std::lock_guard lock (stopMutex);
            stopping = true;
        }
        stopWanted.notify_one();
        stamper.join();
    }

    bool ready() const { return section && ring; }

    std::unique_ptr<platform::Platform> platform = platform::makeLinuxPlatform();
    shared::MappedSection<shared::ReferenceMeterSection> section;
    shared::MappedSection<shared::AudioRingSection> ring;
    std::atomic<bool> bPlaying { false };

private:
    void stamp()
    {
        storeShared (section->pluginHeartbeatMs, platform->clock().wholeSecondMs());
        storeShared (section->referenceActive, 1u);
        const int64_t now = platform->clock().preciseMs();
        storeShared (ring->wantedStampMs, now);
        if (bPlaying)
            storeShared (ring->bPlayingStampMs, now);
    }

    // How often the plug-in renews its stamps.
    static constexpr auto stampPeriod = 50ms;
    std::mutex stopMutex;
    std::condition_variable stopWanted;
    bool stopping = false;
    std::thread stamper;
};

// The player's session and its child's, once both play.
struct AppSessions
{
    std::shared_ptr<platform::AudioSession> player;
    std::shared_ptr<platform::AudioSession> child;
};

std::optional<AppSessions> waitForAppSessions (platform::AudioSessions& sessions, uint32_t playerPid)
{
    AppSessions found;
    testsupport::eventually (
        [&] {
            found = {};
            for (auto& session : answeredSessions (sessions))
                if (session->processId() == playerPid)
                    found.player = session;
                else if (session->processId() != 0)
                    found.child = session;
            return found.player && found.child;
        },
        10s);
    if (! found.player || ! found.child)
        return std::nullopt;
    return found;
}

bool volumeBecomes (platform::AudioSession& session, float volume)
{
    return testsupport::eventually (
        [&] {
            const auto current = session.volume();
            return current && helper::nearlyEqualVolume (*current, volume);
        },
        5s);
}

// `seconds` of frames from the ring, starting once the writer has passed
// `from`; read as they come, as the ring holds little more than a second, by
// a thread that runs ahead as the plug-in's audio thread does. Fewer frames
// when they did not come within 10 s or the writer overtook the reader.
std::vector<float> readRing (shared::AudioRingSection& ring, uint64_t from, double seconds)
{
    const auto count = static_cast<uint64_t> (seconds * playerRate);
    std::vector<float> samples;
    std::thread reader ([&] {
        keepAhead();
        uint64_t next = from;
        bool overtaken = false;
        testsupport::eventually (
            [&] {
                const uint64_t first = next;
                for (const uint64_t written = shared::framesWrittenOf (ring); next < written && next < from + count; ++next)
                {
                    const auto frame = shared::ringFrame (ring, next);
                    samples.push_back (frame.left);
                    samples.push_back (frame.right);
                }
                overtaken = shared::framesWrittenOf (ring) > first + shared::audioRingFrames;
                return overtaken || next >= from + count;
            },
            10s);
        if (overtaken)
            samples.clear();
    });
    reader.join();
    return samples;
}

// How far `frames` frames from the start run behind the clock at `nowMs`.
double lagBehindMs (int64_t nowMs, uint64_t frames)
{
    return static_cast<double> (nowMs) - 1000.0 * static_cast<double> (frames) / playerRate;
}

// What the sink itself plays: its monitor, drained by a thread that runs
// ahead, keeps every frame and marks when each packet came. A test server
// starved on a busy machine now and then falls behind the clock itself (its
// monitors' write index 80 ms behind after a stall, seen on PipeWire), and a
// stream of the app can run dry there for a moment: B cannot carry what the
// sink never played.
class SinkRecorder
{
public:
    explicit SinkRecorder (platform::Clock& clockToUse) : clock (clockToUse)
    {
        // Room for longer than any case records: doubling megabytes under the
        // lock would hold this thread, on a busy machine under ASan, long
        // enough for the listener's second of room to run over.
        samples.reserve (2 * static_cast<std::size_t> (playerRate) * 60);
        drainer = std::thread ([this] { drain(); });
    }

    ~SinkRecorder()
    {
        stopping = true;
        if (drainer.joinable())
            drainer.join();
    }

    bool flowing() const
    {
        return testsupport::eventually ([&] { return framesHeard() > 0; }, 10s);
    }

    uint64_t framesHeard() const
    {
        const std::lock_guard lock (mutex);
        return samples.size() / 2;
    }

    // Interleaved stereo, silence as zeros.
    std::vector<float> heard() const
    {
        const std::lock_guard lock (mutex);
        return samples;
    }

    // How far the sink's frames ran behind the clock at best between `fromMs`
    // and `toMs`.
    double lagMs (int64_t fromMs, int64_t toMs) const
    {
        const std::lock_guard lock (mutex);
        double best = std::numeric_limits<double>::max();
        for (const auto& [nowMs, frames] : marks)
            if (nowMs >= fromMs && nowMs <= toMs)
                best = std::min (best, lagBehindMs (nowMs, frames));
        return best;
    }

private:
    struct Mark
    {
        int64_t nowMs;
        uint64_t frames;
    };

    void drain()
    {
        keepAhead();
        while (! stopping && takeWhatCame())
            listener.waitForPacket (clock, 2);
    }

    // False once the monitor stopped delivering.
    bool takeWhatCame()
    {
        const std::lock_guard lock (mutex);
        const auto before = samples.size();
        const bool going = listener.takeQueued (samples);
        if (samples.size() > before)
            marks.push_back ({ clock.preciseMs(), samples.size() / 2 });
        return going;
    }

    platform::Clock& clock;
    SinkListener listener;
    mutable std::mutex mutex;
    std::vector<float> samples;
    std::vector<Mark> marks;
    std::atomic<bool> stopping { false };
    std::thread drainer;
};

// How far the ring's frames run behind the clock at best, looked at for
// `seconds` by a thread that runs ahead, or until they are less than
// `enoughMs` behind: frames lost on the way leave the ring that much further
// behind for good.
double ringLagMs (shared::AudioRingSection& ring, platform::Clock& clock, double seconds,
                  double enoughMs = std::numeric_limits<double>::lowest())
{
    double best = std::numeric_limits<double>::max();
    std::thread looker ([&] {
        keepAhead();
        const int64_t until = clock.preciseMs() + static_cast<int64_t> (1000.0 * seconds);
        for (;;)
        {
            // The ring before the clock: a looker paused between the two reads
            // then sees the lag longer than it is, which the minimum passes
            // over, never shorter (a low "before" read as B's loss).
            const uint64_t written = shared::framesWrittenOf (ring);
            const int64_t now = clock.preciseMs();
            best = std::min (best, lagBehindMs (now, written));
            if (now >= until || best < enoughMs)
                break;
            std::this_thread::sleep_for (1ms);
        }
    });
    looker.join();
    return best;
}

// A run of frames this long that are all zeros is no tone: held back.
constexpr std::size_t heldRunFrames = 64;

// Where the first `frames` frames start that hold no held-back run, if any.
std::optional<std::size_t> firstUnheldStretch (const std::vector<float>& samples, std::size_t frames)
{
    std::size_t start = 0;
    std::size_t zeros = 0;
    for (std::size_t frame = 0; 2 * frame + 1 < samples.size(); ++frame)
    {
        zeros = samples[2 * frame] == 0.0f && samples[2 * frame + 1] == 0.0f ? zeros + 1 : 0;
        if (zeros >= heldRunFrames)
            start = frame + 1;
        else if (frame + 1 - start >= frames)
            return start;
    }
    return std::nullopt;
}

// The first frame from `from` on that is not a held zero: what was captured
// before the app's turn-down took effect is held back as zeros, for longer
// on a busy machine. Nothing after 10 s.
std::optional<uint64_t> firstLiftedFrame (shared::AudioRingSection& ring, uint64_t from)
{
    std::optional<uint64_t> found;
    uint64_t next = from;
    testsupport::eventually (
        [&] {
            for (const uint64_t written = shared::framesWrittenOf (ring); next < written && ! found; ++next)
                if (shared::ringFrame (ring, next).left != 0.0f)
                    found = next;
            return found.has_value();
        },
        10s);
    return found;
}

class HelperPassThrough : public ::testing::Test
{
protected:
    void start (const std::string& sinkFormat, SoundServer kind = SoundServer::pulseAudio, bool restoreModules = false)
    {
        if (! installed (kind))
            GTEST_SKIP() << nameOf (kind) << " is not installed";
        server.emplace (environment, sinkFormat, kind, restoreModules);
        ASSERT_TRUE (server->waitUntilReady());
        player.emplace (playerWithChild (120, {}, playerCopy()));
        auto found = waitForAppSessions (sessions, static_cast<uint32_t> (player->processId()));
        ASSERT_TRUE (found.has_value()) << "the player and its child did not both play";
        app = *found;
        // Heard as floats where the sink mixes in them.
        if (sinkFormat == "float32le")
        {
            ASSERT_TRUE (waitUntilTheSinkPlays ({ playerTone, childTone }, playerRate, 10s)) << "the app never played";
        }
        plugIn.emplace (playerName);
        ASSERT_TRUE (plugIn->ready());
    }

    // `serverAddress` replaces the private server's own for the helper alone.
    void startHelper (const std::string& serverAddress = {})
    {
        const auto servedBefore = servingLines();
        {
            testsupport::EnvironmentGuard helperServer;
            if (! serverAddress.empty())
                helperServer.set ("PULSE_SERVER", serverAddress);
            helper.emplace (std::vector<std::string> { testsupport::builtPath ("HELPER_EXECUTABLE") });
        }
        ASSERT_TRUE (testsupport::eventually ([&] { return servingLines() > servedBefore; }, 15s)) << helperLogText();
        ASSERT_TRUE (testsupport::eventually ([&] { return loadShared (plugIn->section->helperStatus) == 1u; }, 15s));
    }

    // A helper killed before leaves its status in the section: the one started
    // now serves once it said so itself, its start-up behind it. Starting
    // a process takes seconds on a busy machine.
    std::size_t servingLines() const
    {
        const auto messages = environment.helperLog();
        return static_cast<std::size_t> (std::count_if (messages.begin(), messages.end(), [] (const std::string& message) {
            return message.starts_with ("[duoflect] plugin present");
        }));
    }

    bool logged (const std::string& line) const
    {
        return testsupport::eventually ([&] { return environment.logged (line); }, 10s);
    }

    // The helper looks for the app by program name among all processes: a
    // copy named for this test keeps the players of tests running beside it
    // out of its reach. Copied once: a player of the test that is still
    // ending keeps its file busy.
    std::string playerCopy() const
    {
        const auto copy = environment.path ("home") / playerName;
        if (! std::filesystem::exists (copy))
            std::filesystem::copy_file (testsupport::builtPath ("TONE_PLAYER"), copy);
        return copy.string();
    }

    std::string helperLogText() const
    {
        std::string text;
        for (const auto& message : environment.helperLog())
            text += message + "\n";
        return text;
    }

    std::filesystem::path volumesFile() const
    {
        return environment.path ("data") / "Quorvale Ruvezud" / "pass-through-volumes.txt";
    }

    PrivateEnvironment environment;
    const std::string playerName = "tone_player_" + std::to_string (::getpid());
    std::optional<PulseServer> server;
    platform::PulseAudioSessions sessions;
    std::optional<ChildProcess> player;
    AppSessions app;
    std::optional<PlugInSide> plugIn;
    std::optional<ChildProcess> helper;
};

// The cases of a sink that mixes in floating point, against PulseAudio and
// against PipeWire (which always mixes so).
class HelperPassThroughOnAFloatSink : public HelperPassThrough, public ::testing::WithParamInterface<SoundServer>
{
protected:
    void startFloat() { start ("float32le", GetParam()); }

    // The helper captures the app and B plays: the app is turned down.
    void passThroughB (const std::string& serverAddress = {})
    {
        ASSERT_NO_FATAL_FAILURE (startHelper (serverAddress));
        ASSERT_TRUE (testsupport::eventually (
            [&] { return loadShared (plugIn->ring->captureState) == shared::captureStateCapturing; }, 15s));
        plugIn->bPlaying = true;
        ASSERT_TRUE (volumeBecomes (*app.player, 1e-5f)) << helperLogText();
        // The app is both processes: what is measured starts once the helper
        // has turned both down and says B plays through the plug-in.
        ASSERT_TRUE (volumeBecomes (*app.child, 1e-5f)) << helperLogText();
        ASSERT_TRUE (logged ("[pass-through] reference app silenced (B is playing through the plugin)")) << helperLogText();
    }

    // How much further behind the clock the ring is after the helper stood
    // still for `stall` than before, beyond what the sink itself fell behind
    // meanwhile: what B lost. A helper that gets little of a busy machine's
    // time works through the backlog for seconds: the ring is watched until
    // it is back within `lossBarMs`, or long after; then it and the sink are
    // looked at side by side.
    double ringLossOverAStall (std::chrono::milliseconds stall)
    {
        auto& clock = plugIn->platform->clock();
        SinkRecorder sink (clock);
        if (! sink.flowing())
        {
            ADD_FAILURE() << "the sink's own monitor never delivered";
            return std::numeric_limits<double>::max();
        }
        const int64_t beforeFromMs = clock.preciseMs();
        const double before = ringLagMs (*plugIn->ring, clock, 1.0);
        const double sinkBefore = sink.lagMs (beforeFromMs, clock.preciseMs());
        // The stand-in for the scheduler looking away.
        ::kill (helper->processId(), SIGSTOP);
        std::this_thread::sleep_for (stall);
        ::kill (helper->processId(), SIGCONT);
        const int64_t resumedMs = clock.preciseMs();
        ringLagMs (*plugIn->ring, clock, catchUpSeconds, before + lossBarMs);
        std::printf ("[ measured ] watched the ring for %lld ms after the helper went on, until it was back within "
                     "%.0f ms of its lag (at most %.0f s)\n",
                     static_cast<long long> (clock.preciseMs() - resumedMs), lossBarMs, catchUpSeconds);
        // The ring and the sink are looked at over the same stretch once the
        // ring is back: a sink that fell behind the clock while the helper
        // worked off its backlog leaves the ring that far behind too, which
        // the best of the sink since the helper went on would not show.
        const int64_t afterFromMs = clock.preciseMs();
        const double ringFell = ringLagMs (*plugIn->ring, clock, 1.5) - before;
        const double sinkFell = sink.lagMs (afterFromMs, clock.preciseMs()) - sinkBefore;
        std::printf ("[ measured ] the ring fell %.1f ms further behind the clock, the sink itself %.1f ms\n", ringFell,
                     sinkFell);
        return ringFell - sinkFell;
    }

    // Less than this lost over a stall is the ring's own jitter.
    static constexpr double lossBarMs = 40.0;
    static constexpr double catchUpSeconds = 15.0;
};

TEST_P (HelperPassThroughOnAFloatSink, TheAppIsTurnedDownCapturedAndLiftedBackToItsOwnLevel)
{
    ASSERT_NO_FATAL_FAILURE (startFloat());
    // The user's own volume for the child's stream.
    ASSERT_TRUE (app.child->setVolume (0.6f));
    sessions.applyVolumes();
    ASSERT_NO_FATAL_FAILURE (startHelper());
    auto& ring = *plugIn->ring;
    ASSERT_TRUE (logged ("[pass-through] ring attached (supported)"));
    ASSERT_TRUE (testsupport::eventually ([&] { return loadShared (ring.captureState) == shared::captureStateCapturing; }, 15s));
    EXPECT_TRUE (logged ("[pass-through] capturing " + playerName + " (pid " + std::to_string (player->processId())
                         + ") and the processes it started"));

    SinkRecorder sink (plugIn->platform->clock());
    ASSERT_TRUE (sink.flowing());
    plugIn->bPlaying = true;
    ASSERT_TRUE (testsupport::eventually ([&] { return loadShared (ring.firstValidFrame) != 0; }, 10s));
    EXPECT_TRUE (volumeBecomes (*app.player, 1e-5f));
    EXPECT_TRUE (volumeBecomes (*app.child, 0.6e-5f));

    // The ring carries both processes at their own level, from the first
    // lifted frame on, unless the sink itself played them otherwise.
    const auto firstLifted = firstLiftedFrame (ring, loadShared (ring.firstValidFrame));
    ASSERT_TRUE (firstLifted.has_value());
    const auto lifted = readRing (ring, *firstLifted, 1.0);
    ASSERT_EQ (lifted.size(), static_cast<std::size_t> (2 * playerRate));
    const std::vector<KnownTone> tones { playerTone, { childTone.frequency, 0.6 * childTone.amplitude } };
    const double snr = fitKnownTones (lifted, playerRate, tones).snrDb;
    std::printf ("[ measured ] lifted signal in the ring: SNR %.1f dB against the played tones over the whole second "
                 "(held back for %.0f ms at the turn-down)\n",
                 snr, 1000.0 * static_cast<double> (*firstLifted - loadShared (ring.firstValidFrame)) / playerRate);
    if (snr < 60.0)
    {
        // The sink's monitor runs ahead of the ring, which comes through the helper.
        const auto heardByNow = sink.framesHeard();
        testsupport::eventually ([&] { return sink.framesHeard() >= heardByNow + playerRate / 2; }, 10s);
        auto played = sink.heard();
        liftTurnedDown (played);
        EXPECT_TRUE (playedSo (played, lifted, playerRate))
            << "the lifted second is neither the played tones nor what the sink played\n"
            << windowReport (lifted, playerRate, tones) << "\n"
            << helperLogText();
    }

    // The sink itself hears the app 100 dB down.
    const auto heard = listenToTheSink (1.0, playerRate);
    ASSERT_FALSE (heard.empty());
    const double down = medianTenthRmsDb (heard) - medianTenthRmsDb (lifted);
    std::printf ("[ measured ] the sink hears the app at %.2f dB\n", down);
    EXPECT_NEAR (down, -100.0, 0.5) << helperLogText();

    // The user turns the player to 0.8 while it is turned down: that is its
    // own volume now, turned down again.
    ASSERT_TRUE (app.player->setVolume (0.8f));
    sessions.applyVolumes();
    EXPECT_TRUE (volumeBecomes (*app.player, 0.8e-5f));

    // B lets go: both back to their own volumes, the file gone.
    plugIn->bPlaying = false;
    EXPECT_TRUE (logged ("[pass-through] system playback restored (B let go of)")) << helperLogText();
    EXPECT_TRUE (volumeBecomes (*app.player, 0.8f));
    EXPECT_TRUE (volumeBecomes (*app.child, 0.6f));
    EXPECT_FALSE (std::filesystem::exists (volumesFile()));
}

// The plug-in names the host's own process. A shell started the host and the
// music app side by side, as a terminal or the desktop does: only the host is
// left out, and the app is found, captured and turned down.
TEST_F (HelperPassThrough, AnAppStartedBesideTheHostIsFoundWhenTheHostIsNamed)
{
    if (! findInPath ("pulseaudio") || ! findInPath ("pactl"))
        GTEST_SKIP() << "pulseaudio is not installed";
    server.emplace (environment, "float32le");
    ASSERT_TRUE (server->waitUntilReady());
    const auto host = environment.path ("home") / ("daw_" + std::to_string (::getpid()));
    std::filesystem::copy_file (std::filesystem::canonical ("/bin/sleep"), host, std::filesystem::copy_options::overwrite_existing);
    auto arguments = playerWithChild (120, {}, playerCopy());
    arguments.insert (arguments.begin(), host.string());
    ScriptGroup shell (R"("$1" 600 & shift; "$@" & wait)", arguments);
    platform::LinuxProcesses processes;
    const auto pids = waitForTree (processes, shell.processId(), { host.filename().string(), playerName });
    ASSERT_TRUE (pids.has_value());
    auto found = waitForAppSessions (sessions, pids->at (playerName));
    ASSERT_TRUE (found.has_value()) << "the player and its child did not both play";
    app = *found;

    plugIn.emplace (playerName, pids->at (host.filename().string()));
    ASSERT_TRUE (plugIn->ready());
    ASSERT_NO_FATAL_FAILURE (startHelper());
    auto& ring = *plugIn->ring;
    ASSERT_TRUE (testsupport::eventually ([&] { return loadShared (ring.captureState) == shared::captureStateCapturing; }, 15s))
        << helperLogText();
    plugIn->bPlaying = true;
    ASSERT_TRUE (testsupport::eventually ([&] { return loadShared (ring.firstValidFrame) != 0; }, 10s));
    EXPECT_TRUE (volumeBecomes (*app.player, 1e-5f));
    plugIn->bPlaying = false;
    EXPECT_TRUE (volumeBecomes (*app.player, 1.0f));
}

// On a server that answers slowly, B lets go and comes straight back: the app
// is turned up and down again while its capture runs on. What was captured
// at its own level meanwhile reaches the ring after the hold unless the
// turn-down lands quickly, and the helper would then take it for sound that
// bypasses the turned-down sessions and give the app up as unclean.
// The ring may first carry a little of the app captured while it was still
// turned down, then zeros for what was captured at its own level: the sink
// played that, so B carries none of it. How long depends on the server's
// answers; a whole clean second must follow before the helper would give up.
TEST_P (HelperPassThroughOnAFloatSink, OnASlowServerBComingStraightBackSilencesTheAppCleanlyAgain)
{
    ASSERT_NO_FATAL_FAILURE (startFloat());
    const auto proxySocket = environment.path ("runtime") / "slow-native";
    SlowServerProxy slowServer (proxySocket, environment.path ("runtime") / "pulse" / "native", 80ms);
    ASSERT_TRUE (slowServer.ready());
    ASSERT_NO_FATAL_FAILURE (startHelper ("unix:" + proxySocket.string()));
    auto& ring = *plugIn->ring;
    ASSERT_TRUE (testsupport::eventually ([&] { return loadShared (ring.captureState) == shared::captureStateCapturing; }, 15s));
    plugIn->bPlaying = true;
    ASSERT_TRUE (volumeBecomes (*app.player, 1e-5f)) << helperLogText();

    plugIn->bPlaying = false;
    ASSERT_TRUE (logged ("[pass-through] system playback restored (B let go of)")) << helperLogText();
    plugIn->bPlaying = true;
    ASSERT_TRUE (testsupport::eventually ([&] { return loadShared (ring.firstValidFrame) != 0; }, 10s));
    constexpr double recordedSeconds = 3.5;
    const auto recorded = readRing (ring, loadShared (ring.firstValidFrame), recordedSeconds);
    ASSERT_EQ (recorded.size(), static_cast<std::size_t> (2 * recordedSeconds * playerRate));
    // Never the app lifted from its own level.
    EXPECT_LE (helper::largestMagnitude (recorded.data(), static_cast<uint32_t> (recorded.size())), 1.0f);
    const auto clean = firstUnheldStretch (recorded, static_cast<std::size_t> (playerRate));
    ASSERT_TRUE (clean.has_value()) << helperLogText();
    const std::vector<float> lifted (recorded.begin() + static_cast<std::ptrdiff_t> (2 * *clean),
                                     recorded.begin() + static_cast<std::ptrdiff_t> (2 * (*clean + playerRate)));
    const std::vector<KnownTone> played { playerTone, childTone };
    EXPECT_GE (fitKnownTones (lifted, playerRate, played).snrDb, 60.0)
        << windowReport (lifted, playerRate, played) << "\n" << helperLogText();
    std::printf ("[ measured ] B came straight back: the clean second starts %.0f ms after the first valid frame\n",
                 1000.0 * static_cast<double> (*clean) / playerRate);
    EXPECT_EQ (loadShared (ring.captureState), shared::captureStateCapturing) << helperLogText();
    EXPECT_TRUE (volumeBecomes (*app.player, 1e-5f));
    EXPECT_TRUE (volumeBecomes (*app.child, 1e-5f));
}

// A busy machine leaves the helper unscheduled for a while, the server going
// on with what the monitors capture: B carries on where it stopped, and none
// of what came meanwhile is lost.
TEST_P (HelperPassThroughOnAFloatSink, AHelperLeftUnscheduledForASecondAndAHalfLosesNoneOfB)
{
    ASSERT_NO_FATAL_FAILURE (startFloat());
    ASSERT_NO_FATAL_FAILURE (passThroughB());
    const double lost = ringLossOverAStall (1500ms);
    std::printf ("[ measured ] the helper stood still for 1.5 s: B lost %.1f ms\n", lost);
    EXPECT_LT (lost, lossBarMs) << helperLogText();
    EXPECT_EQ (loadShared (plugIn->ring->captureState), shared::captureStateCapturing) << helperLogText();
}

// Behind a slow server what was sent during the stall piles up on the way and
// comes all at once: libpulse keeps only a stream's room of it, and the helper
// takes it a while after it goes on (seconds on a busy machine).
TEST_P (HelperPassThroughOnAFloatSink, OnASlowServerAHelperLeftUnscheduledForFiveSecondsLosesNoneOfB)
{
    ASSERT_NO_FATAL_FAILURE (startFloat());
    const auto proxySocket = environment.path ("runtime") / "slow-native";
    SlowServerProxy slowServer (proxySocket, environment.path ("runtime") / "pulse" / "native", 80ms);
    ASSERT_TRUE (slowServer.ready());
    ASSERT_NO_FATAL_FAILURE (passThroughB ("unix:" + proxySocket.string()));
    const double lost = ringLossOverAStall (5000ms);
    std::printf ("[ measured ] the helper stood still for 5 s behind a slow server: B lost %.1f ms\n", lost);
    EXPECT_LT (lost, lossBarMs) << helperLogText();
    EXPECT_EQ (loadShared (plugIn->ring->captureState), shared::captureStateCapturing) << helperLogText();
}

// The helper dies while the app is turned down; the user has meanwhile set
// the child's volume. The next helper puts the player back from the volumes
// file and leaves the user's change alone.
TEST_P (HelperPassThroughOnAFloatSink, AfterACrashTheNextHelperPutsBackWhatIsStillTurnedDown)
{
    ASSERT_NO_FATAL_FAILURE (startFloat());
    ASSERT_NO_FATAL_FAILURE (startHelper());
    ASSERT_TRUE (testsupport::eventually ([&] { return loadShared (plugIn->ring->captureState) == shared::captureStateCapturing; }, 15s));
    plugIn->bPlaying = true;
    ASSERT_TRUE (volumeBecomes (*app.player, 1e-5f)) << helperLogText();
    ASSERT_TRUE (volumeBecomes (*app.child, 1e-5f));
    ASSERT_TRUE (std::filesystem::exists (volumesFile()));

    ::kill (helper->processId(), SIGKILL);
    ASSERT_TRUE (helper->waitForExit (5s).has_value());
    plugIn->bPlaying = false;
    ASSERT_TRUE (app.child->setVolume (0.3f));
    sessions.applyVolumes();
    EXPECT_TRUE (volumeBecomes (*app.player, 1e-5f));

    helper.reset();
    ASSERT_NO_FATAL_FAILURE (startHelper());
    EXPECT_TRUE (logged ("[pass-through] 2 app volume(s) from an earlier helper to put back"));
    EXPECT_TRUE (logged ("[pass-through] put back an app left turned down by an earlier helper (1.000)"));
    EXPECT_TRUE (volumeBecomes (*app.player, 1.0f));
    EXPECT_TRUE (volumeBecomes (*app.child, 0.3f));
    EXPECT_TRUE (testsupport::eventually ([&] { return ! std::filesystem::exists (volumesFile()); }, 5s));
}

INSTANTIATE_TEST_SUITE_P (Servers, HelperPassThroughOnAFloatSink,
                          ::testing::Values (SoundServer::pulseAudio, SoundServer::pipeWire), SoundServerName());

// On an integer sink (PulseAudio only: PipeWire always mixes in floating
// point) the app is never turned down: pass-through is not
// offered, and says so as on a system too old for it.
TEST_F (HelperPassThrough, OnASixteenBitSinkItIsNotOfferedAndNoVolumeIsTouched)
{
    ASSERT_NO_FATAL_FAILURE (start ("s16le"));
    ASSERT_NO_FATAL_FAILURE (startHelper());
    plugIn->bPlaying = true;
    EXPECT_TRUE (logged ("[pass-through] ring attached (needs Windows 10 2004 or later)"));
    auto& ring = *plugIn->ring;
    // Several scans' worth of wanting it, B playing.
    EXPECT_FALSE (testsupport::eventually ([&] { return loadShared (ring.captureState) != shared::captureStateOff; }, 3s));
    EXPECT_EQ (loadShared (ring.captureSupported), 0u);
    EXPECT_EQ (app.player->volume(), std::optional<float> (1.0f));
    EXPECT_EQ (app.child->volume(), std::optional<float> (1.0f));
    EXPECT_FALSE (std::filesystem::exists (volumesFile()));
}

// The app's next stream after one turned down (the next track, a resume
// after a pause that let go of the device, a restart of the server) starts
// where the server kept the app: turned down. What the user set stays the
// app's volume through all of it, on its streams and in what the server
// keeps for it.
class StreamRestore : public HelperPassThrough, public ::testing::WithParamInterface<SoundServer>
{
protected:
    static constexpr float playerOwn = 0.7f;
    static constexpr float childOwn = 0.6f;

    // Each server runs its restore modules, as desktops do.
    void startServer() { ASSERT_NO_FATAL_FAILURE (start ("float32le", GetParam(), true)); }

    void restartServer()
    {
        server.reset();
        server.emplace (environment, "float32le", GetParam(), true);
        ASSERT_TRUE (server->waitUntilReady());
    }

    // The app's own volumes, set as the user would in the mixer; B plays
    // and the app is turned down.
    void silenceTheApp()
    {
        ASSERT_TRUE (app.player->setVolume (playerOwn));
        ASSERT_TRUE (app.child->setVolume (childOwn));
        sessions.applyVolumes();
        ASSERT_NO_FATAL_FAILURE (startHelper());
        ASSERT_TRUE (testsupport::eventually ([&] { return loadShared (plugIn->ring->captureState) == shared::captureStateCapturing; }, 15s));
        plugIn->bPlaying = true;
        ASSERT_TRUE (volumeBecomes (*app.player, playerOwn * 1e-5f)) << helperLogText();
        ASSERT_TRUE (volumeBecomes (*app.child, childOwn * 1e-5f)) << helperLogText();
    }

    // A desktop's server restarts long after the app was turned down, once
    // WirePlumber has written down the turned-down volumes it will start the
    // app at again. PulseAudio's database holds a change as it happens.
    bool serverKeepsTheAppTurnedDown()
    {
        if (GetParam() != SoundServer::pipeWire)
            return true;
        const auto keeps = [] (const std::map<std::string, float>& stored, float volume) {
            return std::any_of (stored.begin(), stored.end(),
                                [volume] (const auto& entry) { return helper::nearlyEqualVolume (entry.second, volume); });
        };
        return testsupport::eventually (
            [&] {
                const auto stored = server->volumesWirePlumberStored();
                return keeps (stored, playerOwn * 1e-5f) && keeps (stored, childOwn * 1e-5f);
            },
            10s);
    }

    void letGoOfB()
    {
        plugIn->bPlaying = false;
        ASSERT_TRUE (logged ("[pass-through] system playback restored (B let go of)")) << helperLogText();
    }

    void startPlayer()
    {
        player.emplace (playerWithChild (120, {}, playerCopy()));
        auto found = waitForAppSessions (sessions, static_cast<uint32_t> (player->processId()));
        ASSERT_TRUE (found.has_value()) << "the player and its child did not both play";
        app = *found;
    }

    // The player's stream once another than `previous` plays.
    std::shared_ptr<platform::AudioSession> nextPlayerStream (const std::string& previous)
    {
        std::shared_ptr<platform::AudioSession> next;
        testsupport::eventually (
            [&] {
                for (auto& session : answeredSessions (sessions))
                    if (session->processId() == static_cast<uint32_t> (player->processId()) && session->instanceId() != previous)
                        next = session;
                return next != nullptr;
            },
            10s);
        return next;
    }

    bool playerStreamGone()
    {
        return testsupport::eventually (
            [&] {
                const auto all = sessions.renderSessions();
                return all && std::none_of (all->begin(), all->end(), [&] (const auto& session) {
                    return session->processId() == static_cast<uint32_t> (player->processId());
                });
            },
            10s);
    }

    // What the server keeps for the app: the volumes a fresh start of the
    // app plays at, before any helper touches them.
    void expectAFreshStartAtTheOwnVolumes (const char* afterCase)
    {
        helper.reset();
        player.reset();
        ASSERT_TRUE (testsupport::eventually ([&] { return sessions.renderSessions() == platform::AudioSessionList {}; }, 10s));
        ASSERT_NO_FATAL_FAILURE (startPlayer());
        const auto playerVolume = app.player->volume();
        const auto childVolume = app.child->volume();
        ASSERT_TRUE (playerVolume && childVolume);
        std::printf ("[ measured ] %s: a fresh start of the app plays at %.6g (player) and %.6g (its child)\n", afterCase,
                     static_cast<double> (*playerVolume), static_cast<double> (*childVolume));
        EXPECT_TRUE (helper::nearlyEqualVolume (*playerVolume, playerOwn));
        EXPECT_TRUE (helper::nearlyEqualVolume (*childVolume, childOwn));
    }

    std::size_t turnedDownLines (float ownVolume)
    {
        char expected[160];
        std::snprintf (expected, sizeof (expected), "[pass-through] turned down %s (pid %d, volume %.3f)",
                       playerName.c_str(), static_cast<int> (player->processId()), static_cast<double> (ownVolume));
        const auto messages = environment.helperLog();
        return static_cast<std::size_t> (std::count (messages.begin(), messages.end(), std::string (expected)));
    }
};

TEST_P (StreamRestore, TheNextTracksStreamKeepsTheUsersVolume)
{
    ASSERT_NO_FATAL_FAILURE (startServer());
    ASSERT_NO_FATAL_FAILURE (silenceTheApp());
    ::kill (player->processId(), SIGUSR1);
    const auto next = nextPlayerStream (app.player->instanceId());
    ASSERT_NE (next, nullptr);
    // Turned down with the user's volume as its own, not the level the server
    // started it at.
    EXPECT_TRUE (testsupport::eventually ([&] { return turnedDownLines (playerOwn) == 2; }, 10s)) << helperLogText();
    EXPECT_TRUE (volumeBecomes (*next, playerOwn * 1e-5f));

    ASSERT_NO_FATAL_FAILURE (letGoOfB());
    EXPECT_TRUE (volumeBecomes (*next, playerOwn)) << helperLogText();
    EXPECT_TRUE (volumeBecomes (*app.child, childOwn));
    std::printf ("[ measured ] next track: the app plays at %.6g after B let go\n", static_cast<double> (next->volume().value_or (-1.0f)));
    ASSERT_NO_FATAL_FAILURE (expectAFreshStartAtTheOwnVolumes ("next track"));
}

TEST_P (StreamRestore, AResumeAfterAPauseThatClosedTheStreamPlaysAtTheUsersVolume)
{
    ASSERT_NO_FATAL_FAILURE (startServer());
    ASSERT_NO_FATAL_FAILURE (silenceTheApp());
    const auto paused = app.player->instanceId();
    ::kill (player->processId(), SIGUSR2);
    ASSERT_TRUE (playerStreamGone());
    ASSERT_NO_FATAL_FAILURE (letGoOfB());

    ::kill (player->processId(), SIGUSR2);
    const auto resumed = nextPlayerStream (paused);
    ASSERT_NE (resumed, nullptr);
    EXPECT_TRUE (volumeBecomes (*resumed, playerOwn)) << helperLogText();
    EXPECT_TRUE (volumeBecomes (*app.child, childOwn));
    std::printf ("[ measured ] pause that closed the stream: the app resumes at %.6g\n",
                 static_cast<double> (resumed->volume().value_or (-1.0f)));
    EXPECT_TRUE (testsupport::eventually ([&] { return ! std::filesystem::exists (volumesFile()); }, 10s));
    ASSERT_NO_FATAL_FAILURE (expectAFreshStartAtTheOwnVolumes ("pause that closed the stream"));
}

// The server restarts while the app is turned down: the helper's put-back
// cannot reach it, so the file keeps the own volumes; the server brings the
// app back turned down, and the next helper puts it back.
TEST_P (StreamRestore, AfterAServerRestartTheNextHelperPutsTheAppBack)
{
    ASSERT_NO_FATAL_FAILURE (startServer());
    ASSERT_NO_FATAL_FAILURE (silenceTheApp());
    ASSERT_TRUE (serverKeepsTheAppTurnedDown());
    server.reset();
    ASSERT_TRUE (helper->waitForExit (15s).has_value()) << helperLogText();
    EXPECT_TRUE (environment.logged ("exiting: loopback stopped delivering (GetNextPacketSize failed)")) << helperLogText();
    const auto kept = helper::loadVolumesFile (volumesFile());
    ASSERT_EQ (kept.size(), 2u) << helperLogText();
    for (const auto& [key, volumes] : kept)
        EXPECT_TRUE (helper::nearlyEqualVolume (volumes.own, playerOwn) || helper::nearlyEqualVolume (volumes.own, childOwn)) << key;
    plugIn->bPlaying = false;

    player.reset();
    ASSERT_NO_FATAL_FAILURE (restartServer());
    ASSERT_NO_FATAL_FAILURE (startPlayer());
    std::printf ("[ measured ] server restart: the app comes back at %.6g (player) and %.6g (its child)\n",
                 static_cast<double> (app.player->volume().value_or (-1.0f)), static_cast<double> (app.child->volume().value_or (-1.0f)));
    helper.reset();
    ASSERT_NO_FATAL_FAILURE (startHelper());
    EXPECT_TRUE (volumeBecomes (*app.player, playerOwn)) << helperLogText();
    EXPECT_TRUE (volumeBecomes (*app.child, childOwn));
    std::printf ("[ measured ] server restart: the next helper puts the app back to %.6g\n",
                 static_cast<double> (app.player->volume().value_or (-1.0f)));
    EXPECT_TRUE (testsupport::eventually ([&] { return ! std::filesystem::exists (volumesFile()); }, 10s));
    ASSERT_NO_FATAL_FAILURE (expectAFreshStartAtTheOwnVolumes ("server restart"));
}

TEST_P (StreamRestore, AfterAHelperKilledWhileSilencingTheNextOnePutsTheAppBack)
{
    ASSERT_NO_FATAL_FAILURE (startServer());
    ASSERT_NO_FATAL_FAILURE (silenceTheApp());
    ::kill (helper->processId(), SIGKILL);
    ASSERT_TRUE (helper->waitForExit (5s).has_value());
    plugIn->bPlaying = false;
    helper.reset();
    ASSERT_NO_FATAL_FAILURE (startHelper());
    EXPECT_TRUE (volumeBecomes (*app.player, playerOwn)) << helperLogText();
    EXPECT_TRUE (volumeBecomes (*app.child, childOwn));
    std::printf ("[ measured ] SIGKILL: the next helper puts the app back to %.6g\n",
                 static_cast<double> (app.player->volume().value_or (-1.0f)));
    ASSERT_NO_FATAL_FAILURE (expectAFreshStartAtTheOwnVolumes ("SIGKILL"));
}

INSTANTIATE_TEST_SUITE_P (Servers, StreamRestore, ::testing::Values (SoundServer::pulseAudio, SoundServer::pipeWire),
                          SoundServerName());
} // namespace
