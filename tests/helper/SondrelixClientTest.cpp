/*
 * Drives SondrelixClient through a simulated helper world and a shared SondrelixSection standing
 * in for the plug-in. The fixture writes request counters and stamps into the section and then
 * calls tick, recordingFeed or recordingIdle, where recordingIdle handles requests when no packet
 * arrives to carry them. The tests read back the states, statuses and log lines the client
 * publishes. Finished captures are read back as WAV files and checked field by field, down to the
 * sample values and the file permissions.
 */
#include "helper/SondrelixClient.h"
#include "shared/SingletonMutexes.h"
#include "tests/helper/HelperTestWorld.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <limits>

namespace
{
using namespace helper::testing;
using helper::SondrelixClient;
using shared::loadShared;
using shared::storeShared;
using ::testing::ElementsAre;

// Little-endian 32-bit read at byte offset `at`.
uint32_t read32 (const std::vector<unsigned char>& bytes, std::size_t at)
{
    return static_cast<uint32_t> (bytes[at]) | static_cast<uint32_t> (bytes[at + 1]) << 8
           | static_cast<uint32_t> (bytes[at + 2]) << 16 | static_cast<uint32_t> (bytes[at + 3]) << 24;
}

// Little-endian 16-bit read at byte offset `at`.
uint16_t read16 (const std::vector<unsigned char>& bytes, std::size_t at)
{
    return static_cast<uint16_t> (bytes[at] | bytes[at + 1] << 8);
}

// The four bytes at `at` as text, used for the RIFF chunk tags.
std::string readTag (const std::vector<unsigned char>& bytes, std::size_t at)
{
    return std::string (bytes.begin() + static_cast<std::ptrdiff_t> (at), bytes.begin() + static_cast<std::ptrdiff_t> (at + 4));
}

struct WavFile
{
    std::vector<unsigned char> bytes;
    std::vector<float> samples; // interleaved, from offset 44
};

// A missing file gives no bytes, and a file under 44 bytes gives bytes but no samples. Trailing
// bytes that do not fill a whole float are dropped by the integer division.
WavFile readWav (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    WavFile wav;
    wav.bytes.assign (std::istreambuf_iterator<char> (in), {});
    if (wav.bytes.size() >= 44)
    {
        wav.samples.resize ((wav.bytes.size() - 44) / sizeof (float));
        std::memcpy (wav.samples.data(), wav.bytes.data() + 44, wav.samples.size() * sizeof (float));
    }
    return wav;
}

class SondrelixClientTest : public ::testing::Test
{
protected:
    // Defaults to 32-bit float stereo at 1000 Hz. The loopback state is taken after setFormat so
    // it carries the channel count that rampFrames and feed read. The body runs after every
    // member, so the section already exists when the heartbeat is stored as now; the first tick
    // then finds the plug-in present and fresh.
    explicit SondrelixClientTest (int channels = 2, double rate = 1000.0)
    {
        world.setFormat (platform::formatTagIeeeFloat, 32, static_cast<uint16_t> (channels), rate);
        loopback = world.loopbackState();
        storeShared (section->pluginHeartbeatMs, now());
    }

    int64_t now() { return world.world.clock().wholeSecondMs(); }

    void tickAfter (double milliseconds)
    {
        world.world.clock().advanceMs (milliseconds);
        client.tick (now());
    }

    // One packet whose channel c holds (frame + 1) * (c + 1) / 1000 * sign.
    std::vector<float> rampFrames (uint32_t frames, float sign = 1.0f)
    {
        const int channels = loopback.layout.channels;
        std::vector<float> samples (static_cast<std::size_t> (frames) * static_cast<std::size_t> (channels));
        for (uint32_t f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                samples[f * static_cast<std::size_t> (channels) + static_cast<std::size_t> (c)]
                    = sign * static_cast<float> ((framesFed + f + 1) % 997) * static_cast<float> (c + 1) / 1000.0f;
        return samples;
    }

    void feed (const std::vector<float>& samples)
    {
        // Frames are the sample count divided by the channel count; a partial frame at the end
        // would be dropped.
        const auto frames = static_cast<uint32_t> (samples.size() / static_cast<std::size_t> (loopback.layout.channels));
        const auto bytes = encodeSamples (samples, world.world.audioEndpoints().format);
        client.recordingFeed ({ bytes.data(), frames, false, std::nullopt });
        // Advanced by every fed packet, so the next ramp picks up where this one stopped.
        framesFed += frames;
    }

    void feedRamp (uint32_t frames) { feed (rampFrames (frames)); }

    std::filesystem::path capturePath() { return world.files.path() / "appdata" / "Sondrelix" / "captures" / "capture.wav"; }

    std::string publishedPath() { return std::string (section->capturePath); }

    // In these tests 0 means idle or cancelled, 1 recording, 2 finished and 3 failed.
    int32_t state() { return loadShared (section->recordingState); }

    // Requests are counter increments; the client acts on how far a counter has moved since it
    // last looked.
    void requestStart() { shared::lockedIncrement (section->startCounter); }
    void requestFinish() { shared::lockedIncrement (section->finishCounter); }
    void requestCancel() { shared::lockedIncrement (section->cancelCounter); }

    // Serves the plug-in and starts a recording at its first request.
    void startRecording()
    {
        // Ticking first lets the client attach and take the counters as they stand, so the
        // increment that follows counts as new.
        client.tick (now());
        requestStart();
        client.recordingIdle();
    }

    // Asks to finish, without a packet to carry the request.
    void finishRecording()
    {
        requestFinish();
        client.recordingIdle();
    }

    HelperWorld world;
    helper::HelperLog log { world.world };
    helper::LoopbackState loopback;
    SondrelixClient client { world.world, log, loopback };
    shared::MappedSection<shared::SondrelixSection> section = world.createSondrelixSection();
    uint64_t framesFed = 0;
};

// Counters raised before the first tick are taken as they stand and not acted on, so neither the
// start nor the cancel takes effect.
TEST_F (SondrelixClientTest, ServeTransitionTakesTheCountersAsTheyStandAndWritesStatuses)
{
    requestStart();
    requestCancel();
    client.tick (now());
    EXPECT_TRUE (world.logged ("[sondrelix] attached section"));
    EXPECT_TRUE (world.logged ("[sondrelix] plugin present (heartbeat fresh) -- serving it"));
    EXPECT_EQ (loadShared (section->helperStatus), 1u);
    EXPECT_EQ (loadShared (section->helperHeartbeatMs), now());
    client.recordingIdle();
    EXPECT_EQ (state(), 0);
    EXPECT_FALSE (world.logged ("[sondrelix] recording started (max 5s at 1000Hz)"));
}

// 300 + 200 frames at 1000 Hz give 0.5 s. The 100 frames in the packet that carries the finish are
// not kept. The path sequence rises by 2 per publish, matching the odd value closed on attach
// further down.
TEST_F (SondrelixClientTest, WavFileHoldsTheRecordedFramesAfterTheHeader)
{
    client.tick (now());
    storeShared (section->maxSeconds, 10);
    requestStart();
    client.recordingIdle();
    EXPECT_EQ (state(), 1);
    EXPECT_TRUE (world.logged ("[sondrelix] recording started (max 10s at 1000Hz)"));

    const auto first = rampFrames (300);
    feed (first);
    const auto second = rampFrames (200);
    feed (second);
    EXPECT_FLOAT_EQ (loadShared (section->recordedSeconds), 0.5f);
    const uint32_t sequenceBefore = loadShared (section->pathSequence);

    // The packet that carries the finish request is not recorded.
    requestFinish();
    feedRamp (100);
    EXPECT_EQ (state(), 2);
    EXPECT_EQ (publishedPath(), capturePath().string());
    EXPECT_EQ (loadShared (section->pathSequence), sequenceBefore + 2);
    EXPECT_TRUE (world.logged ("[sondrelix] recording finished: " + capturePath().string() + " (500 frames)"));

    const auto wav = readWav (capturePath());
    // 500 frames of 2 channels × 4 bytes = 4000 data bytes after the 44-byte header, so the RIFF
    // size is 4036.
    ASSERT_EQ (wav.bytes.size(), 44u + 500u * 8u);
    EXPECT_EQ (readTag (wav.bytes, 0), "RIFF");
    EXPECT_EQ (read32 (wav.bytes, 4), 500u * 8u + 36u);
    EXPECT_EQ (readTag (wav.bytes, 8), "WAVE");
    EXPECT_EQ (readTag (wav.bytes, 12), "fmt ");
    EXPECT_EQ (read32 (wav.bytes, 16), 16u);
    // Format tag 3 is IEEE float; the byte rate is 1000 × 8 = 8000 and the block align is 8.
    EXPECT_EQ (read16 (wav.bytes, 20), 3u);
    EXPECT_EQ (read16 (wav.bytes, 22), 2u);
    EXPECT_EQ (read32 (wav.bytes, 24), 1000u);
    EXPECT_EQ (read32 (wav.bytes, 28), 8000u);
    EXPECT_EQ (read16 (wav.bytes, 32), 8u);
    EXPECT_EQ (read16 (wav.bytes, 34), 32u);
    EXPECT_EQ (readTag (wav.bytes, 36), "data");
    EXPECT_EQ (read32 (wav.bytes, 40), 500u * 8u);
    std::vector<float> expected (first);
    expected.insert (expected.end(), second.begin(), second.end());
    EXPECT_EQ (wav.samples, expected);
    // The capture is readable and writable by its owner only.
    EXPECT_EQ (std::filesystem::status (capturePath()).permissions() & std::filesystem::perms::all,
               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F (SondrelixClientTest, FinishIsHonouredWithoutAnyPacket)
{
    startRecording();
    feedRamp (50);
    finishRecording();
    EXPECT_EQ (state(), 2);
    // 50 frames × 2 channels = 100 samples.
    EXPECT_EQ (readWav (capturePath()).samples.size(), 100u);
}

TEST_F (SondrelixClientTest, FinishWithNothingRecordedIsACancel)
{
    startRecording();
    finishRecording();
    EXPECT_EQ (state(), 0);
    EXPECT_TRUE (world.logged ("[sondrelix] recording cancelled"));
    EXPECT_FALSE (std::filesystem::exists (capturePath()));
}

// The 400 frames are dropped by the cancel. The packet that carries the start is recorded into the
// new buffer, so 100 frames give 200 samples.
TEST_F (SondrelixClientTest, CancelAndStartSeenInOneTickCancelFirstThenStart)
{
    startRecording();
    feedRamp (400);
    requestCancel();
    requestStart();
    feedRamp (100);
    const auto messages = world.logMessages();
    ASSERT_GE (messages.size(), 2u);
    EXPECT_EQ (messages[messages.size() - 2], "[sondrelix] recording cancelled");
    EXPECT_EQ (messages.back(), "[sondrelix] recording started (max 5s at 1000Hz)");
    EXPECT_EQ (state(), 1);
    finishRecording();
    EXPECT_EQ (readWav (capturePath()).samples.size(), 200u);
}

TEST_F (SondrelixClientTest, CancelBeforeAnyRecordingAndStartInOneTickStarts)
{
    client.tick (now());
    requestCancel();
    requestStart();
    client.recordingIdle();
    EXPECT_EQ (state(), 1);
    EXPECT_FALSE (world.logged ("[sondrelix] recording cancelled"));
}

// The restart drops the 300 earlier frames; the 70 frames after it give 140 samples.
TEST_F (SondrelixClientTest, StartWhileRecordingRestartsTheBuffer)
{
    startRecording();
    feedRamp (300);
    requestStart();
    feedRamp (70);
    finishRecording();
    EXPECT_EQ (readWav (capturePath()).samples.size(), 140u);
}

struct MaxSecondsCase
{
    int32_t asked;
    int expected;
};

// Lets gtest show the asked value when a parameterised case fails.
void PrintTo (const MaxSecondsCase& c, std::ostream* out)
{
    *out << "maxSeconds " << c.asked;
}

class MaxSecondsTest : public SondrelixClientTest, public ::testing::WithParamInterface<MaxSecondsCase>
{
};

// Each 1000-frame packet is one second at 1000 Hz. Feeding stops once the state leaves 1, with a
// cap at seconds + 2 packets, so a recording that never ends itself shows up as state 1. The clamp
// keeps the length between 5 and 60 seconds, and 0 and negative values become 5.
TEST_P (MaxSecondsTest, ClampedAndTheFullRecordingFinishesByItself)
{
    client.tick (now());
    storeShared (section->maxSeconds, GetParam().asked);
    requestStart();
    client.recordingIdle();
    const int seconds = GetParam().expected;
    EXPECT_TRUE (world.logged ("[sondrelix] recording started (max " + std::to_string (seconds) + "s at 1000Hz)"));
    for (int packet = 0; packet < seconds + 2 && state() == 1; ++packet)
        feedRamp (1000);
    EXPECT_EQ (state(), 2);
    EXPECT_FLOAT_EQ (loadShared (section->recordedSeconds), static_cast<float> (seconds));
    EXPECT_EQ (std::filesystem::file_size (capturePath()), 44u + static_cast<uintmax_t> (seconds) * 1000u * 8u);
}

INSTANTIATE_TEST_SUITE_P (Clamping, MaxSecondsTest,
                          ::testing::Values (MaxSecondsCase { 0, 5 }, MaxSecondsCase { 3, 5 }, MaxSecondsCase { 5, 5 },
                                             MaxSecondsCase { 30, 30 }, MaxSecondsCase { 90, 60 },
                                             MaxSecondsCase { INT32_MAX, 60 }, MaxSecondsCase { INT32_MIN, 5 }));

// A request stamped 14000 ms before the first serve is adopted; at 15000 ms, as in the next test,
// it is dropped. Both clear the stamp to 0.
TEST_F (SondrelixClientTest, RequestMadeWithinFifteenSecondsBeforeServingIsAdopted)
{
    storeShared (section->startCounter, 7u);
    storeShared (section->recordRequestMs, now() - 14000);
    client.tick (now());
    EXPECT_TRUE (world.logged ("[sondrelix] adopting a record request made before the plugin was served"));
    client.recordingIdle();
    EXPECT_EQ (state(), 1);
    EXPECT_EQ (loadShared (section->recordRequestMs), 0);
}

TEST_F (SondrelixClientTest, OlderRequestIsDiscarded)
{
    storeShared (section->startCounter, 7u);
    storeShared (section->recordRequestMs, now() - 15000);
    client.tick (now());
    EXPECT_EQ (loadShared (section->recordRequestMs), 0);
    client.recordingIdle();
    EXPECT_EQ (state(), 0);
    EXPECT_FALSE (world.logged ("[sondrelix] adopting a record request made before the plugin was served"));
}

// Which captured channels become the recording's left and right.
struct ChannelsCase
{
    const char* name;
    int channels;
    std::size_t leftFrom;
    std::size_t rightFrom;
};

void PrintTo (const ChannelsCase& c, std::ostream* out)
{
    *out << c.name;
}

class SondrelixChannelsTest : public SondrelixClientTest, public ::testing::WithParamInterface<ChannelsCase>
{
protected:
    // The channel count must be known when the base fixture is built, so it is read from the
    // parameter here.
    SondrelixChannelsTest() : SondrelixClientTest (GetParam().channels) {}
};

TEST_P (SondrelixChannelsTest, RecordedAsTwoChannels)
{
    const auto& c = GetParam();
    const auto channels = static_cast<std::size_t> (c.channels);
    startRecording();
    const auto samples = rampFrames (100);
    feed (samples);
    finishRecording();
    const auto wav = readWav (capturePath());
    // The recording always has two channels, so 100 frames give 200 samples whatever layout was
    // captured.
    ASSERT_EQ (wav.samples.size(), 200u);
    for (std::size_t f = 0; f < 100; ++f)
    {
        EXPECT_EQ (wav.samples[2 * f], samples[channels * f + c.leftFrom]);
        EXPECT_EQ (wav.samples[2 * f + 1], samples[channels * f + c.rightFrom]);
    }
}

// Mono becomes two identical channels; surround keeps its first two.
INSTANTIATE_TEST_SUITE_P (Layouts, SondrelixChannelsTest,
                          ::testing::Values (ChannelsCase { "mono", 1, 0, 0 }, ChannelsCase { "surround", 6, 0, 1 }),
                          [] (const ::testing::TestParamInfo<ChannelsCase>& info) { return std::string (info.param.name); });

TEST_F (SondrelixClientTest, UnwritableCapturesFolderGivesFailedState)
{
    // A plain file where the Sondrelix folder should be means the captures folder cannot be made.
    std::ofstream (world.files.path() / "appdata" / "Sondrelix") << "not a folder";
    startRecording();
    feedRamp (100);
    finishRecording();
    EXPECT_EQ (state(), 3);
    EXPECT_TRUE (world.logged ("[sondrelix] recording FAILED to write " + capturePath().string()));
    EXPECT_EQ (publishedPath(), "");
}

TEST_F (SondrelixClientTest, MissingApplicationDataFolderGivesFailedState)
{
    world.world.folders().setUnknown (platform::KnownFolder::roamingAppData);
    startRecording();
    feedRamp (100);
    finishRecording();
    EXPECT_EQ (state(), 3);
    EXPECT_TRUE (world.logged ("[sondrelix] recording FAILED: no captures folder"));
}

TEST_F (SondrelixClientTest, InputPeakOfEveryPacket)
{
    client.tick (now());
    feed (std::vector<float> (20, 0.5f));
    // 20 × log10(0.5) ≈ -6.02 dB.
    EXPECT_NEAR (loadShared (section->inputPeakDb), -6.02f, 0.01f);
    feed (std::vector<float> (20, -1e-6f));
    // 1e-6 would be -120 dB; the reported peak goes no lower than -100.
    EXPECT_EQ (loadShared (section->inputPeakDb), -100.0f);
    client.recordingFeed ({ nullptr, 10, true, std::nullopt });
    EXPECT_EQ (loadShared (section->inputPeakDb), -100.0f);
}

TEST_F (SondrelixClientTest, InputPeakIsThatOfTheFiniteSamplesAndNeverAbsurd)
{
    client.tick (now());
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float odd;
        std::size_t at;
        float expectedDb;
    };
    const Case cases[] = {
        { nan, 0, -6.02f }, { nan, 1, -6.02f }, { inf, 0, -6.02f }, { -inf, 1, -6.02f },
        { 1e30f, 0, 200.0f }, { -3e38f, 1, 200.0f },
    };
    // NaN and infinite samples are ignored, leaving the 0.5 peak. Huge finite values are capped at
    // 200 dB (1e30 would be 600 dB).
    for (const auto& c : cases)
    {
        std::vector<float> samples (20, 0.5f);
        samples[c.at] = c.odd;
        feed (samples);
        EXPECT_NEAR (loadShared (section->inputPeakDb), c.expectedDb, 0.01f) << c.odd << " at " << c.at;
    }
    // A packet with no finite sample reads as the floor.
    feed (std::vector<float> (20, inf));
    EXPECT_EQ (loadShared (section->inputPeakDb), -100.0f);
}

TEST_F (SondrelixClientTest, DormancyCancelsARunningRecording)
{
    startRecording();
    feedRamp (100);
    // 11000 ms without a fresh plug-in heartbeat makes the client dormant, which cancels the
    // recording in progress.
    tickAfter (11000);
    EXPECT_TRUE (world.logged ("[sondrelix] plugin heartbeat stale -- client dormant"));
    EXPECT_TRUE (world.logged ("[sondrelix] recording cancelled"));
    EXPECT_EQ (state(), 0);
    EXPECT_EQ (client.stateText(), std::string ("dormant"));
}

// The keep-alive and record-request stamps each extend how long the client stays wanted. The
// probes sit just inside and just outside each extension, so a change to any window should move
// the matching pair.
TEST_F (SondrelixClientTest, WantedWhileKeptAliveRecordingOrAskedAndForTenSecondsAfter)
{
    client.tick (now());
    EXPECT_TRUE (client.wanted (now()));
    EXPECT_TRUE (client.wanted (now() + 10000));
    EXPECT_FALSE (client.wanted (now() + 11000));

    storeShared (section->keepAliveUntilMs, now() + 30000);
    EXPECT_TRUE (client.wanted (now() + 29000));
    EXPECT_TRUE (client.wanted (now() + 39000));
    EXPECT_FALSE (client.wanted (now() + 40000));

    storeShared (section->recordRequestMs, now() + 50000);
    EXPECT_TRUE (client.wanted (now() + 64000));
    EXPECT_TRUE (client.wanted (now() + 74000));
    EXPECT_FALSE (client.wanted (now() + 75000));
}

// Re-initialising zeroes the section's settings and counters and serves the plug-in again under a
// grace period. The recording in progress is lost, so the later finish writes no file.
TEST_F (SondrelixClientTest, WrongVersionWhileServedReinitialisesAndDropsTheRecording)
{
    client.tick (now());
    storeShared (section->maxSeconds, 20);
    requestStart();
    client.recordingIdle();
    feedRamp (100);
    storeShared (section->version, 13u);
    tickAfter (1000);
    EXPECT_TRUE (world.logged ("[sondrelix] section version mismatch -- re-initialising it, as a relaunched helper would"));
    EXPECT_EQ (loadShared (section->version), shared::sondrelixVersion);
    EXPECT_EQ (loadShared (section->maxSeconds), 0);
    EXPECT_EQ (loadShared (section->startCounter), 0u);
    EXPECT_TRUE (world.logged ("[sondrelix] plugin present (not beating yet, 60s grace) -- serving it"));
    finishRecording();
    EXPECT_FALSE (std::filesystem::exists (capturePath()));
}

// While dormant, a version mismatch detaches the client instead of re-initialising the section;
// the next tick logs the waiting message once.
TEST_F (SondrelixClientTest, WrongVersionWhileDormantDetaches)
{
    client.tick (now());
    tickAfter (11000);
    storeShared (section->version, 13u);
    tickAfter (1000);
    EXPECT_TRUE (world.logged ("[sondrelix] detached: section version mismatch"));
    EXPECT_EQ (client.stateText(), std::string ("no section"));
    tickAfter (1000);
    EXPECT_EQ (world.countMessages ("[sondrelix] section exists but is not initialised as v14 yet -- waiting"), 1);
}

// The singleton mutex already held by another owner keeps the client off the section; the message
// is logged once across two ticks.
TEST_F (SondrelixClientTest, OlderHelperKeepsTheSection)
{
    auto older = world.world.mutexes().createOwned (shared::sondrelixClientMutexName);
    client.tick (now());
    client.tick (now());
    EXPECT_EQ (world.countMessages ("[sondrelix] an older Sondrelix Audio Helper is running -- leaving the section to it"), 1);
    EXPECT_EQ (client.stateText(), std::string ("no section"));
}
} // namespace

namespace
{
TEST_F (SondrelixClientTest, OddPathSequenceLeftByADeadHelperIsClosedOnAttach)
{
    // An odd path sequence stays in the section when a helper dies mid-publish; attaching moves it
    // on to the next even value.
    storeShared (section->pathSequence, 7u);
    client.tick (now());
    EXPECT_EQ (loadShared (section->pathSequence), 8u);
}

// Stamps at the ends of the 64-bit range must neither overflow nor keep the
// helper: the heartbeat is not fresh, the request is not recent.
TEST_F (SondrelixClientTest, ExtremeStampsAreHandledWithoutOverflow)
{
    // The lowest possible heartbeat must not count as fresh, and the highest possible request
    // stamp must not count as recent.
    storeShared (section->pluginHeartbeatMs, std::numeric_limits<int64_t>::min());
    storeShared (section->recordRequestMs, std::numeric_limits<int64_t>::max());
    client.tick (now());
    EXPECT_EQ (client.stateText(), std::string ("dormant"));
    EXPECT_FALSE (client.fresh());

    storeShared (section->pluginHeartbeatMs, now());
    // Both stamps at the lowest value: the request is cleared to 0 and keeps the client wanted no
    // longer.
    storeShared (section->recordRequestMs, std::numeric_limits<int64_t>::min());
    storeShared (section->keepAliveUntilMs, std::numeric_limits<int64_t>::min());
    tickAfter (1000);
    EXPECT_TRUE (client.fresh());
    EXPECT_EQ (loadShared (section->recordRequestMs), 0);
    EXPECT_FALSE (client.wanted (now() + 11000));
}
} // namespace
