// The Linux per-app audio slice of the seam against a private PulseAudio
// daemon: the default sink's playback streams as sessions with their process
// and volume, the loopback of one process tree through the streams' monitors,
// and how its activation ends.
#include "helper/PacketSamples.h"
#include "helper/VolumesFile.h"
#include "platform/linux/LinuxClock.h"
#include "platform/linux/PulseAppSessions.h"
#include "platform/linux/PulseProcessLoopback.h"
#include "tests/helper/FramePlacement.h"
#include "tests/helper/PrivatePulseServer.h"
#include "tests/helper/SinkListening.h"
#include "tests/helper/TonePlayerCommand.h"
#include "tests/helper/TreeCapture.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <limits>
#include <set>

namespace
{
using namespace helper::testing;
using testsupport::ChildProcess;

constexpr char playerName[] = "Duoflect tone player";

// Sessions of the processes, once their volumes are known: PipeWire lists a
// stream a moment before its volume.
std::vector<std::shared_ptr<platform::AudioSession>> waitForSessions (platform::AudioSessions& sessions,
                                                                      std::function<bool (uint32_t)> ofProcess,
                                                                      std::size_t count)
{
    std::vector<std::shared_ptr<platform::AudioSession>> found;
    testsupport::eventually ([&] {
        found.clear();
        for (auto& session : answeredSessions (sessions))
            if (ofProcess (session->processId()) && session->volume())
                found.push_back (session);
        return found.size() >= count;
    });
    return found;
}

// Drains the capture as the helper does until `frames` frames came, or `timeout`.
std::vector<float> captureFrames (platform::LoopbackCapture& capture, std::size_t frames,
                                  std::chrono::milliseconds timeout = 10s)
{
    auto samples = drainCapture (capture, 2 * frames, timeout, SilentPackets::asZeros);
    samples.resize (std::min (samples.size(), 2 * frames));
    return samples;
}

// The same, lifted back by the turn-down's 100 dB.
std::vector<float> liftedFrames (platform::LoopbackCapture& capture, std::size_t frames,
                                 std::chrono::milliseconds timeout = 10s)
{
    auto samples = captureFrames (capture, frames, timeout);
    liftTurnedDown (samples);
    return samples;
}

// On a busy machine a monitor can take seconds to connect: true once both
// of the app's streams are in the capture.
bool bothStreamsAreIn (platform::LoopbackCapture& capture)
{
    return testsupport::eventually (
        [&] {
            const auto part = liftedFrames (capture, static_cast<std::size_t> (playerRate / 10));
            return part.size() == static_cast<std::size_t> (playerRate / 5)
                   && fitKnownTones (part, playerRate, { playerTone, childTone }).snrDb >= 50.0;
        },
        10s);
}

// Lets what the capture holds, then `seconds` more of its sound, go by unjudged.
void settle (platform::LoopbackCapture& capture, double seconds = 1.0)
{
    discardQueued (capture);
    captureFrames (capture, static_cast<std::size_t> (playerRate * seconds));
}

// What the capture holds and the sink's own monitor hears from now on, side
// by side, after what `played` holds, until `frames` frames of the capture
// came or `timeout` passed; both lifted back by the turn-down's 100 dB.
std::pair<std::vector<float>, std::vector<float>> readBesideTheSink (platform::LoopbackCapture& capture, SinkListener& sink,
                                                                   std::size_t frames, std::chrono::milliseconds timeout,
                                                                   std::vector<float> played = {})
{
    const std::size_t wanted = 2 * frames;
    // Room for the whole recording up front. Doubling a vector of megabytes
    // held this thread for up to a second under ASan on a busy machine; the
    // server then sent the monitors' backlogs further apart than the mix waits
    // for a source, and one stream went missing from the capture.
    std::vector<float> captured;
    captured.reserve (wanted);
    played.reserve (played.size() + wanted + wanted / 2);
    testsupport::eventually (
        [&] {
            const bool going = takeQueued (capture, captured, wanted, SilentPackets::asZeros);
            sink.takeQueued (played);
            return ! going || captured.size() >= wanted;
        },
        timeout);
    captured.resize (std::min (captured.size(), wanted));
    liftTurnedDown (captured);
    liftTurnedDown (played);
    return { std::move (captured), std::move (played) };
}

// The same from what comes next, the backlogs of both let go.
std::pair<std::vector<float>, std::vector<float>> recordBesideTheSink (platform::LoopbackCapture& capture, SinkListener& sink,
                                                                     std::size_t frames, std::chrono::milliseconds timeout)
{
    discardQueued (capture);
    sink.discardQueued();
    return readBesideTheSink (capture, sink, frames, timeout);
}

// Each case runs against PulseAudio with a float sink and against PipeWire.
class FloatSinkApps : public ::testing::TestWithParam<SoundServer>
{
protected:
    void SetUp() override
    {
        if (! installed (GetParam()))
            GTEST_SKIP() << nameOf (GetParam()) << " is not installed";
        environment = std::make_unique<PrivateEnvironment>();
        server = std::make_unique<PulseServer> (*environment, "float32le", GetParam());
        ASSERT_TRUE (server->waitUntilReady());
        helpersOwnLoopback = std::make_unique<SinkListener>();
    }

    // Once the app plays on the sink, turns each of its streams down as
    // pass-through does and starts the capture of its process tree; null when
    // the app never played or a step failed.
    std::unique_ptr<platform::LoopbackCapture> turnDownAndCapture (const std::vector<std::shared_ptr<platform::AudioSession>>& appSessions,
                                                                  uint32_t pid)
    {
        if (! waitUntilTheSinkPlays ({ playerTone, childTone }, playerRate, 10s))
        {
            ADD_FAILURE() << "the app never played";
            return nullptr;
        }
        for (const auto& session : appSessions)
            if (! session->setVolume (1e-5f))
            {
                ADD_FAILURE() << "a stream of the app could not be turned down";
                return nullptr;
            }
        sessions.applyVolumes();
        return startTreeCapture (loopback, pid);
    }

    // The app, a player and its child, turned down and captured once both
    // of its streams are in the capture; null after a failed step.
    std::unique_ptr<platform::LoopbackCapture> captureBothStreams (const ChildProcess& player)
    {
        const auto appSessions = waitForSessions (sessions, [] (uint32_t p) { return p != 0; }, 2);
        if (appSessions.size() != 2u)
        {
            ADD_FAILURE() << "the player and its child did not both play";
            return nullptr;
        }
        auto capture = turnDownAndCapture (appSessions, static_cast<uint32_t> (player.processId()));
        if (capture != nullptr && ! bothStreamsAreIn (*capture))
        {
            ADD_FAILURE() << "both streams never came into the capture";
            return nullptr;
        }
        return capture;
    }

    std::unique_ptr<PrivateEnvironment> environment;
    std::unique_ptr<PulseServer> server;
    // The helper's loopback of the whole sink runs beside every capture of an
    // app and holds the sink at its short latency. Without it each listener
    // that comes and goes moves the sink's latency, and the server then
    // re-times the per-stream monitors: a jump in the app's audio that the
    // sink itself never plays.
    std::unique_ptr<SinkListener> helpersOwnLoopback;
    platform::PulseAudioSessions sessions;
    platform::PulseProcessLoopback loopback;
};

TEST_P (FloatSinkApps, SessionIsAPlaybackStreamWithItsProcessAndLinearVolume)
{
    ChildProcess player (playerCommand (playerTone, 30.0));
    const auto pid = static_cast<uint32_t> (player.processId());
    const auto found = waitForSessions (sessions, [pid] (uint32_t p) { return p == pid; }, 1);
    ASSERT_EQ (found.size(), 1u);
    auto& session = *found.front();
    // The sink, then the name the server keeps the app's volume under.
    EXPECT_EQ (session.sessionId(), std::string (PulseServer::sinkName) + "|sink-input-by-application-name:" + playerName);
    EXPECT_FALSE (session.instanceId().empty());
    // Until the stream plays, its volume may not be known yet; it never reads
    // as anything but the stream's own.
    std::vector<std::optional<float>> readings;
    testsupport::eventually ([&] { return readings.emplace_back (session.volume()).has_value(); }, 5s);
    for (const auto& reading : readings)
        EXPECT_TRUE (! reading || *reading == 1.0f) << "read as " << *reading;
    EXPECT_EQ (session.volume(), std::optional<float> (1.0f));

    // Down to 1/100000 and back, as the pass-through turns apps down and
    // restores them: every value reads back within the 1% the restore rules allow.
    for (const float volume : { 1e-5f, 0.3f * 1e-5f, 3e-9f, 0.3f, 0.7f, 1.0f })
    {
        ASSERT_TRUE (session.setVolume (volume)) << volume;
        sessions.applyVolumes();
        const auto readBack = session.volume();
        ASSERT_TRUE (readBack.has_value());
        EXPECT_TRUE (helper::nearlyEqualVolume (*readBack, volume)) << volume << " read back as " << *readBack;
    }
    // The server keeps cubic steps: 1e-5 is step 1412, 1.00014e-5.
    ASSERT_TRUE (session.setVolume (1e-5f));
    sessions.applyVolumes();
    EXPECT_EQ (platform::serverVolume (1e-5f), 1412u);
    EXPECT_NEAR (*session.volume(), 1e-5f, 2e-9f);
}

// Volume changes asked for together are applied by the time applyVolumes
// returns, so another client reads them at once. A listing brings the
// volumes along; a session listed before another client changed its volume
// reads the change, not the listed value.
TEST_P (FloatSinkApps, VolumesAskedForTogetherAreAppliedOnReturnAndAnotherClientsChangeIsRead)
{
    ChildProcess player (playerWithChild (30.0));
    ASSERT_EQ (waitForSessions (sessions, [] (uint32_t p) { return p != 0; }, 2).size(), 2u);
    for (const auto& session : answeredSessions (sessions))
        ASSERT_TRUE (session->setVolume (1e-5f));
    sessions.applyVolumes();

    platform::PulseAudioSessions otherClient;
    const auto seenByOther = answeredSessions (otherClient);
    ASSERT_EQ (seenByOther.size(), 2u);
    for (const auto& session : seenByOther)
        EXPECT_NEAR (session->volume().value_or (-1.0f), 1e-5f, 2e-9f);

    const auto listed = answeredSessions (sessions);
    ASSERT_EQ (listed.size(), 2u);
    ASSERT_TRUE (seenByOther.front()->setVolume (0.5f));
    otherClient.applyVolumes();
    const auto changed = std::find_if (listed.begin(), listed.end(), [&] (const auto& session) {
        return session->instanceId() == seenByOther.front()->instanceId();
    });
    ASSERT_NE (changed, listed.end());
    EXPECT_TRUE (testsupport::eventually (
        [&] { return helper::nearlyEqualVolume ((*changed)->volume().value_or (-1.0f), 0.5f); }));
    const auto untouched = listed.front() == *changed ? listed.back() : listed.front();
    EXPECT_NEAR (untouched->volume().value_or (-1.0f), 1e-5f, 2e-9f);
}

// The app plays from two processes, another app plays beside it; the capture
// of the app's tree, turned down to 1/100000 and lifted back, is the app's
// two tones at 60 dB SNR or better, without the other app.
TEST_P (FloatSinkApps, TreeCaptureHearsTheAppsProcessesAfterTheirVolumeAndNothingElse)
{
    ChildProcess player (playerWithChild (30.0));
    ChildProcess other (playerCommand ({ 3000.0, 0.3 }, 30.0, { "--name", "Another app" }));
    const auto pid = static_cast<uint32_t> (player.processId());
    const auto otherPid = static_cast<uint32_t> (other.processId());
    const auto appSessions = waitForSessions (sessions, [otherPid] (uint32_t p) { return p != 0 && p != otherPid; }, 2);
    ASSERT_EQ (appSessions.size(), 2u);
    ASSERT_EQ (waitForSessions (sessions, [otherPid] (uint32_t p) { return p == otherPid; }, 1).size(), 1u);

    auto capture = turnDownAndCapture (appSessions, pid);
    ASSERT_NE (capture, nullptr);
    // Monitors that start together may begin apart; the first second settles them.
    settle (*capture);
    const auto samples = liftedFrames (*capture, static_cast<std::size_t> (playerRate * 1.0));
    ASSERT_EQ (samples.size(), static_cast<std::size_t> (2 * playerRate));

    // The played amplitudes are the reference, so a wrong level is noise too,
    // and so is a gap or a jump anywhere in the second.
    const double snr = fitKnownTones (samples, playerRate, { playerTone, childTone }).snrDb;
    std::printf ("[ measured ] lifted tree capture: SNR %.1f dB against the played tones over the whole second\n", snr);
    EXPECT_GE (snr, 60.0) << windowReport (samples, playerRate, { playerTone, childTone });
}

// Twenty seconds of the app turned down and lifted back: no fiftieth of a
// second carries one of its streams at its level without the other, so the
// capture never dropped a stream that the server still delivered. On a busy
// machine a stream of the app can run dry at the server for a moment, which
// the sink plays too: a fiftieth that the sink's own monitor, recorded beside
// the capture, played just so is no drop.
TEST_P (FloatSinkApps, TreeCaptureNeverDropsOneOfTheAppsStreams)
{
    ChildProcess player (playerWithChild (40.0));
    // Judged is what comes once both streams are in the capture.
    const auto capture = captureBothStreams (player);
    ASSERT_NE (capture, nullptr);
    const auto [captured, played] = recordBesideTheSink (*capture, *helpersOwnLoopback,
                                                         static_cast<std::size_t> (playerRate * 20.0), 30s);
    ASSERT_EQ (captured.size(), static_cast<std::size_t> (2 * playerRate * 20.0));

    const std::vector<KnownTone> tones { playerTone, childTone };
    const auto window = static_cast<std::size_t> (2 * playerRate / 50);
    const auto atLevel = [&] (const ToneFitResult& fit, std::size_t t) {
        return std::abs (fit.fittedAmplitudes[t] - tones[t].amplitude) < 0.1 * tones[t].amplitude;
    };
    std::string dropped;
    int disturbed = 0, playedSoBySink = 0;
    for (std::size_t start = 0; start + window <= captured.size(); start += window)
    {
        const std::vector<float> part (captured.begin() + static_cast<std::ptrdiff_t> (start),
                                       captured.begin() + static_cast<std::ptrdiff_t> (start + window));
        const auto fit = fitKnownTones (part, playerRate, tones);
        disturbed += fit.snrDb < 50.0 ? 1 : 0;
        for (std::size_t t = 0; t < tones.size(); ++t)
        {
            if (! atLevel (fit, 1 - t) || fit.fittedAmplitudes[t] >= 0.1 * tones[t].amplitude)
                continue;
            if (playedSo (played, part, playerRate))
                ++playedSoBySink;
            else
                dropped += std::to_string (static_cast<double> (start / 2) / playerRate) + " s: the "
                           + std::to_string (tones[t].frequency) + " Hz stream is missing\n";
        }
    }
    std::printf ("[ measured ] %d of 1000 fiftieths of the lifted tree capture below 50 dB SNR; %d with a stream "
                 "missing as the sink played it too\n",
                 disturbed, playedSoBySink);
    EXPECT_TRUE (dropped.empty()) << dropped;
}

// A helper that is not scheduled for a second and a half on a busy machine
// finds everything the server captured meanwhile: the app's audio goes on
// without a jump across the time nobody read it.
TEST_P (FloatSinkApps, TreeCaptureReadLateKeepsWhatCameMeanwhile)
{
    ChildProcess player (playerWithChild (40.0));
    const auto capture = captureBothStreams (player);
    ASSERT_NE (capture, nullptr);

    // The sink's recording begins half a second before the capture's
    // backlog is let go, so that it holds every frame the capture gives next.
    // Then nobody reads the capture while the sink plays a second and a half,
    // timed by the sink's own monitor.
    const auto samplesIn = [] (double seconds) { return static_cast<std::size_t> (2 * playerRate * seconds); };
    std::vector<float> heard;
    heard.reserve (samplesIn (3.0));
    const auto hearUntil = [&] (double seconds) {
        return testsupport::eventually (
            [&] { return helpersOwnLoopback->takeQueued (heard) && heard.size() >= samplesIn (seconds); }, 30s);
    };
    helpersOwnLoopback->discardQueued();
    ASSERT_TRUE (hearUntil (0.5));
    discardQueued (*capture);
    ASSERT_TRUE (hearUntil (2.0));
    const auto [samples, played] = readBesideTheSink (*capture, *helpersOwnLoopback, static_cast<std::size_t> (playerRate * 2.0),
                                                      30s, std::move (heard));
    ASSERT_EQ (samples.size(), samplesIn (2.0));
    const std::vector<KnownTone> tones { playerTone, childTone };
    const double snr = fitKnownTones (samples, playerRate, tones).snrDb;
    std::printf ("[ measured ] two seconds read after a stall of a second and a half: SNR %.1f dB\n", snr);
    // A busy PipeWire now and then leaves a stream out of a render or two:
    // the sink plays that gap too, and the capture must hold it just so.
    if (snr < 50.0)
    {
        EXPECT_TRUE (playedSo (played, samples, playerRate))
            << "neither the played tones nor what the sink played\n"
            << windowReport (samples, playerRate, tones);
    }
}

// The capture says when the server captured each packet, however late it is
// read: the packets of the app at its own level were captured before its
// turn-down was confirmed, the turned-down ones after it was asked for.
TEST_P (FloatSinkApps, TreeCaptureSaysWhenTheServerCapturedEachPacket)
{
    ChildProcess player (playerCommand (playerTone, 30.0));
    const auto pid = static_cast<uint32_t> (player.processId());
    const auto appSessions = waitForSessions (sessions, [pid] (uint32_t p) { return p == pid; }, 1);
    ASSERT_EQ (appSessions.size(), 1u);
    ASSERT_TRUE (waitUntilTheSinkPlays ({ playerTone }, playerRate, 10s)) << "the app never played";
    auto capture = startTreeCapture (loopback, pid);
    ASSERT_NE (capture, nullptr);
    settle (*capture);

    struct Stamped
    {
        std::optional<int64_t> capturedMs;
        bool loud = false;
    };
    std::vector<Stamped> packets;
    // Takes what the capture holds, up to a packet captured at `untilMs`.
    const auto takeUntil = [&] (int64_t untilMs) {
        return testsupport::eventually (
            [&] {
                const auto reached = [&] { return ! packets.empty() && packets.back().capturedMs.value_or (untilMs) >= untilMs; };
                for (auto size = capture->nextPacketSize(); size && *size > 0 && ! reached(); size = capture->nextPacketSize())
                {
                    const auto packet = capture->getBuffer();
                    if (! packet)
                        return false;
                    const auto* data = reinterpret_cast<const float*> (packet->data);
                    const bool loud = data != nullptr && ! packet->silent
                                      && helper::largestMagnitude (data, 2 * packet->frames) > 0.01f;
                    packets.push_back ({ packet->capturedMs, loud });
                    capture->releaseBuffer (packet->frames);
                }
                return reached();
            },
            10s);
    };
    platform::LinuxClock clock;
    ASSERT_TRUE (takeUntil (std::numeric_limits<int64_t>::min()));

    const int64_t askedMs = clock.preciseMs();
    ASSERT_TRUE (appSessions.front()->setVolume (1e-5f));
    sessions.applyVolumes();
    const int64_t confirmedMs = clock.preciseMs();
    ASSERT_TRUE (takeUntil (confirmedMs + 500));

    // Timing answers and renders come in steps of a few ms; a busy server's
    // are coarser.
    constexpr int64_t toleranceMs = 50;
    // A player running dry on a busy machine leaves quiet packets before the
    // turn-down too: the first quiet one after the last loud one counts.
    std::optional<int64_t> lastLoudMs;
    std::optional<int64_t> firstQuietMs;
    for (const auto& packet : packets)
    {
        ASSERT_TRUE (packet.capturedMs.has_value());
        if (packet.loud)
        {
            lastLoudMs = packet.capturedMs;
            firstQuietMs.reset();
        }
        else if (! firstQuietMs)
            firstQuietMs = packet.capturedMs;
    }
    ASSERT_TRUE (lastLoudMs && firstQuietMs);
    std::printf ("[ measured ] turn-down asked at 0 ms, confirmed at %lld ms; the last loud packet captured at %lld ms, "
                 "the first quiet one at %lld ms\n",
                 static_cast<long long> (confirmedMs - askedMs), static_cast<long long> (*lastLoudMs - askedMs),
                 static_cast<long long> (*firstQuietMs - askedMs));
    EXPECT_LT (*lastLoudMs, confirmedMs + toleranceMs);
    EXPECT_GT (*firstQuietMs, askedMs - toleranceMs);
}

// A player that opens a new stream for every track: the capture follows it.
TEST_P (FloatSinkApps, TreeCaptureFollowsStreamsThatStartAfterIt)
{
    // Tracks long enough that a busy machine still finds the third playing.
    ChildProcess player (playerCommand (playerTone, 15.0, { "--tracks", "3" }));
    const auto pid = static_cast<uint32_t> (player.processId());
    const auto first = waitForSessions (sessions, [pid] (uint32_t p) { return p == pid; }, 1);
    ASSERT_EQ (first.size(), 1u);
    auto capture = startTreeCapture (loopback, pid);
    ASSERT_NE (capture, nullptr);

    std::set<std::string> streamsSeen { first.front()->instanceId() };
    testsupport::eventually (
        [&] {
            settle (*capture, 0.1); // the capture keeps being drained meanwhile
            for (auto& session : answeredSessions (sessions))
                if (session->processId() == pid)
                    streamsSeen.insert (session->instanceId());
            return streamsSeen.size() >= 3;
        },
        20s);
    ASSERT_EQ (streamsSeen.size(), 3u) << "the player did not open a stream per track";
    // Between tracks the app itself is silent for a moment.
    ASSERT_TRUE (waitUntilTheSinkPlays ({ playerTone }, playerRate, 5s));
    settle (*capture, 0.3);
    const auto onThirdTrack = captureFrames (*capture, static_cast<std::size_t> (playerRate * 0.5));
    const double snr = fitKnownTones (onThirdTrack, playerRate, { playerTone }).snrDb;
    EXPECT_GE (snr, 60.0) << windowReport (onThirdTrack, playerRate, { playerTone });
}

TEST_P (FloatSinkApps, ActivationWaitsForAServerThatDoesNotAnswerAndCompletesWhenItDoes)
{
    ChildProcess player (playerCommand (playerTone, 30.0));
    const auto pid = static_cast<uint32_t> (player.processId());
    ASSERT_EQ (waitForSessions (sessions, [pid] (uint32_t p) { return p == pid; }, 1).size(), 1u);

    ASSERT_EQ (::kill (server->processId(), SIGSTOP), 0);
    auto call = loopback.activate (pid);
    ASSERT_FALSE (platform::isFailure (call.callResult));
    ASSERT_NE (call.pending, nullptr);
    EXPECT_FALSE (waitForCompletion (*call.pending, 1s).has_value());
    // A caller that gave up drops it; the next one waits on its own.
    auto again = loopback.activate (pid);
    ASSERT_NE (again.pending, nullptr);
    call.pending.reset();
    ASSERT_EQ (::kill (server->processId(), SIGCONT), 0);
    auto completion = waitForCompletion (*again.pending, 5s);
    ASSERT_TRUE (completion.has_value());
    EXPECT_EQ (completion->result, platform::resultOk);
    EXPECT_NE (completion->client, nullptr);
}

INSTANTIATE_TEST_SUITE_P (Servers, FloatSinkApps, ::testing::Values (SoundServer::pulseAudio, SoundServer::pipeWire),
                          SoundServerName());

TEST (PulseProcessLoopback, OnAnIntegerSinkTheActivationCompletesWithAFailure)
{
    if (! pulseInstalled())
        GTEST_SKIP() << "pulseaudio is not installed";
    PrivateEnvironment environment;
    PulseServer server (environment, "s16le");
    ASSERT_TRUE (server.waitUntilReady());
    platform::PulseProcessLoopback loopback;
    auto call = loopback.activate (static_cast<uint32_t> (::getpid()));
    ASSERT_NE (call.pending, nullptr);
    auto completion = waitForCompletion (*call.pending, 5s);
    ASSERT_TRUE (completion.has_value());
    EXPECT_EQ (completion->result, platform::resultUnsupportedFormat);
    EXPECT_EQ (completion->client, nullptr);
}

TEST (PulseProcessLoopback, WithoutAServerTheActivationFails)
{
    PrivateEnvironment environment;
    platform::PulseProcessLoopback loopback;
    auto call = loopback.activate (static_cast<uint32_t> (::getpid()));
    uint32_t result = call.callResult;
    if (call.pending != nullptr)
    {
        auto completion = waitForCompletion (*call.pending, 5s);
        ASSERT_TRUE (completion.has_value());
        EXPECT_EQ (completion->client, nullptr);
        result = completion->result;
    }
    EXPECT_EQ (result, platform::resultServiceNotRunning);
}

// What the server keeps for an app, set while the app has no stream: its next
// stream starts at it. A server without a restore module keeps nothing, so
// there is nothing to set; without a server nothing is confirmed.
TEST (PulseKeptAppVolume, TheAppsNextStreamStartsAtTheVolumeSetForIt)
{
    if (! pulseInstalled())
        GTEST_SKIP() << "pulseaudio is not installed";
    for (const bool restoreModules : { true, false })
    {
        SCOPED_TRACE (restoreModules);
        PrivateEnvironment environment;
        auto server = std::make_unique<PulseServer> (environment, "float32le", SoundServer::pulseAudio, restoreModules);
        ASSERT_TRUE (server->waitUntilReady());
        platform::PulseAudioSessions sessions;
        std::string sessionId;
        {
            ChildProcess player (playerCommand (playerTone, 30.0));
            const auto pid = static_cast<uint32_t> (player.processId());
            const auto found = waitForSessions (sessions, [pid] (uint32_t p) { return p == pid; }, 1);
            ASSERT_EQ (found.size(), 1u);
            sessionId = found.front()->sessionId();
            ASSERT_TRUE (found.front()->setVolume (2e-5f));
            sessions.applyVolumes();
        }
        ASSERT_TRUE (testsupport::eventually ([&] { return sessions.renderSessions() == platform::AudioSessionList {}; }));
        EXPECT_TRUE (sessions.keepAppVolume (sessionId, 0.45f));

        ChildProcess player (playerCommand (playerTone, 30.0));
        const auto pid = static_cast<uint32_t> (player.processId());
        const auto found = waitForSessions (sessions, [pid] (uint32_t p) { return p == pid; }, 1);
        ASSERT_EQ (found.size(), 1u);
        const auto startedAt = found.front()->volume();
        ASSERT_TRUE (startedAt.has_value());
        EXPECT_TRUE (helper::nearlyEqualVolume (*startedAt, restoreModules ? 0.45f : 1.0f)) << *startedAt;

        server.reset();
        EXPECT_FALSE (sessions.keepAppVolume (sessionId, 0.45f));
    }
}
} // namespace
