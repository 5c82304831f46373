/*
 * Tests that drive the reference meter client through a simulated helper world, with its own
 * clock, shared sections and log, and read back what it writes into the shared meter and
 * stereo-field sections. The fixture builds the world, a log, a loopback state, the client and a
 * mapped meter section in that order. Each test ticks the client with the clock's whole-second
 * time to move it between attached, served, dormant and detached states. It then feeds encoded 10
 * ms sine packets through meterPacket. Expected readings come from logged lines, shared fields,
 * display snapshots and an EBU R128 reference fed the same audio.
 */
#include "helper/ReferenceMeterClient.h"
#include "shared/DisplayPublish.h"
#include "shared/MomentaryHistory.h"
#include "shared/SectionInitialisers.h"
#include "shared/SingletonMutexes.h"
#include "shared/StereoFieldSection.h"
#include "tests/helper/Ebur128Loudness.h"
#include "tests/helper/HelperTestWorld.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace
{
using namespace helper::testing;
using helper::ReferenceMeterClient;
using shared::loadShared;
using shared::storeShared;

constexpr uint32_t packetFrames = 480; // 10 ms at 48 kHz

class ReferenceMeterClientTest : public ::testing::Test
{
protected:
    // The client is always ticked with the clock's whole-second time, so sub-second clock advances
    // between ticks don't change what it sees.
    int64_t now() { return world.world.clock().wholeSecondMs(); }

    // Moves the clock first and then ticks, so the client judges heartbeat age against the
    // advanced time.
    void tickAfter (double milliseconds)
    {
        world.world.clock().advanceMs (milliseconds);
        client.tick (now());
    }

    // Stamps the plug-in heartbeat with the current whole-second time, which makes the section
    // fresh at the next tick.
    void beat() { storeShared (section->pluginHeartbeatMs, now()); }

    // Serves the plug-in, answers the resets it asked for when it mapped the
    // section, and marks B as playing.
    void serveActiveReference()
    {
        // The first tick attaches and serves; only then does applyResetRequests answer the
        // counters the plug-in bumped, so the measurement starts clean before any audio arrives.
        client.tick (now());
        client.applyResetRequests();
        storeShared (section->referenceActive, 1u);
    }

    // Stereo 1 kHz packets of the given peak, 10 ms apart; returns the audio fed.
    std::vector<float> feedTone (double amplitude, int packets)
    {
        std::vector<float> fed;
        for (int p = 0; p < packets; ++p)
        {
            // framesFed is the start offset, so the sine phase carries on across packets instead
            // of restarting at zero each packet.
            const auto samples = sineFrames (48000.0, 2, packetFrames, framesFed, amplitude);
            feedSamples (samples);
            fed.insert (fed.end(), samples.begin(), samples.end());
        }
        return fed;
    }

    void feedSamples (const std::vector<float>& samples)
    {
        // Samples are encoded in the world's endpoint format, so the same helper works for float
        // or other formats set on the world.
        const auto bytes = encodeSamples (samples, world.world.audioEndpoints().format);
        // The vector is interleaved stereo, so frames are half the sample count; for a 480-frame
        // packet that is 960 samples.
        const auto frames = static_cast<uint32_t> (samples.size() / 2);
        // The third field is false for audio; feedSilentPacket passes true with no data.
        client.meterPacket ({ bytes.data(), frames, false, std::nullopt }, loopback.layout);
        framesFed += frames;
        // frames / 48.0 converts frames to milliseconds at 48 kHz: 480 frames advance the clock by
        // 10 ms, after the packet is metered.
        world.world.clock().advanceMs (frames / 48.0);
    }

    void feedSilentPacket()
    {
        // A silent packet carries no buffer, only its frame count, and still moves the clock on by
        // 10 ms.
        client.meterPacket ({ nullptr, packetFrames, true, std::nullopt }, loopback.layout);
        world.world.clock().advanceMs (10);
    }

    shared::DisplayValues display()
    {
        shared::DisplayValues values;
        // A snapshot that is not accepted fails the calling test here, so every display() read is
        // also a check that the section could be read consistently.
        EXPECT_EQ (shared::snapshotDisplay (*section, values), shared::SnapshotResult::accepted);
        return values;
    }

    // Members are built in declaration order: the client exists before the section is created, so
    // its first tick is the one that finds and attaches the section.
    HelperWorld world;
    helper::HelperLog log { world.world };
    helper::LoopbackState loopback = world.loopbackState();
    ReferenceMeterClient client { world.world, log, loopback };
    shared::MappedSection<shared::ReferenceMeterSection> section = world.createMeterSection();
    uint64_t framesFed = 0;
};

TEST_F (ReferenceMeterClientTest, ServeTransitionWritesStatusesOpensTheStereoFieldAndAnswersThePlugInsResets)
{
    client.tick (now());
    // One tick is enough to attach, see the fresh heartbeat and serve.
    EXPECT_EQ (client.stateText(), std::string ("live"));
    EXPECT_TRUE (world.logged ("[duoflect] attached section"));
    EXPECT_TRUE (world.logged ("[duoflect] plugin present (heartbeat fresh) -- serving it"));
    // helperStatus 1 follows from the loopback capture running; the next test shows 0 without it.
    EXPECT_EQ (loadShared (section->helperStatus), 1u);
    EXPECT_EQ (loadShared (section->helperHeartbeatMs), now());

    // Serving creates the stereo-field section, so it can be opened as existing and already holds
    // its layout.
    auto stereo = world.openExistingStereoField();
    ASSERT_TRUE (stereo);
    EXPECT_TRUE (shared::holdsLayout (*stereo));

    // The plug-in bumped both counters when it mapped the section.
    client.applyResetRequests();
    // The second call logs nothing new: answered counter values are remembered, so each bump is
    // answered once.
    client.applyResetRequests();
    EXPECT_EQ (world.countMessages ("[duoflect] integrated measurement reset on request"), 1);
    EXPECT_EQ (world.countMessages ("[duoflect] spectrum average reset on request"), 1);
}

TEST_F (ReferenceMeterClientTest, WithoutRunningCaptureTheServeTransitionLeavesStatusZero)
{
    // Capture not running still lets the client serve, but the status it publishes stays 0.
    loopback.running = false;
    client.tick (now());
    EXPECT_TRUE (client.served());
    EXPECT_EQ (loadShared (section->helperStatus), 0u);
}

TEST_F (ReferenceMeterClientTest, UnbeatenSectionIsServedForSixtySecondsThenDormant)
{
    // A heartbeat of 0 means the plug-in has not beaten yet, which selects the 60 s grace instead
    // of the freshness rule.
    storeShared (section->pluginHeartbeatMs, int64_t { 0 });
    client.tick (now());
    EXPECT_TRUE (world.logged ("[duoflect] plugin present (not beating yet, 60s grace) -- serving it"));
    // 60 s after the serve the grace still holds; one more second, at 61 s, ends it.
    tickAfter (60000);
    EXPECT_TRUE (client.served());
    tickAfter (1000);
    EXPECT_FALSE (client.served());
    EXPECT_EQ (client.stateText(), std::string ("dormant"));
    EXPECT_TRUE (world.logged ("[duoflect] no plugin adopted this section -- client dormant"));
    // Dormant also reports not fresh, unlike the served-but-unbeaten state.
    EXPECT_FALSE (client.fresh());
}

TEST_F (ReferenceMeterClientTest, StaleHeartbeatGoesDormantAndABeatServesAgainWithFreshMeters)
{
    client.tick (now());
    client.applyResetRequests();
    // With no further beats the section is still served 10 s on, and at 11 s it is stale.
    tickAfter (10000);
    EXPECT_TRUE (client.served());
    tickAfter (1000);
    EXPECT_FALSE (client.served());
    EXPECT_TRUE (world.logged ("[duoflect] plugin heartbeat stale -- client dormant"));
    // Dormant: no reset requests are answered and no packet is measured.
    shared::lockedIncrement (section->integratedResetRequest);
    // The reset count stays at 1 from the serve, so the request bumped while dormant is not
    // answered here.
    client.applyResetRequests();
    EXPECT_EQ (world.countMessages ("[duoflect] integrated measurement reset on request"), 1);
    const int32_t sequenceBefore = loadShared (section->publishSequence);
    storeShared (section->referenceActive, 1u);
    feedTone (0.5, 5);
    // The publish sequence is unchanged, so nothing was published from the five packets while
    // dormant.
    EXPECT_EQ (loadShared (section->publishSequence), sequenceBefore);

    beat();
    tickAfter (1000);
    EXPECT_TRUE (client.served());
    // Serving again logs the serve line a second time.
    EXPECT_EQ (world.countMessages ("[duoflect] plugin present (heartbeat fresh) -- serving it"), 2);
    // A new serve starts from zeroed request memories: one reset of each kind.
    client.applyResetRequests();
    EXPECT_EQ (world.countMessages ("[duoflect] integrated measurement reset on request"), 2);
    EXPECT_EQ (world.countMessages ("[duoflect] spectrum average reset on request"), 2);
}

// One row of the normalising-gain table: a tone peak and the gain expected after 20 packets.
struct GainCase
{
    double peak;
    float appliedGainDb;
};

// Names the case by its peak in gtest failure output.
void PrintTo (const GainCase& gain, std::ostream* out)
{
    *out << "peak " << gain.peak;
}

// Parameterised over GainCase while keeping the whole fixture.
class NormalisingGainTest : public ReferenceMeterClientTest, public ::testing::WithParamInterface<GainCase>
{
};

TEST_P (NormalisingGainTest, FollowsTheLoudestPeakSoFar)
{
    serveActiveReference();
    // 20 packets of the same peak; the gain follows the loudest peak seen, here the only one.
    feedTone (GetParam().peak, 20);
    const auto values = display();
    // The display snapshot and the section's own appliedGainDb field must agree with the table.
    EXPECT_NEAR (values.appliedGainDb, GetParam().appliedGainDb, 0.01f);
    EXPECT_NEAR (loadShared (section->appliedGainDb), GetParam().appliedGainDb, 0.01f);
}

INSTANTIATE_TEST_SUITE_P (Peaks, NormalisingGainTest,
                          ::testing::Values (GainCase { 0.005, 0.0f }, GainCase { 0.01, 0.0f }, GainCase { 0.5, 6.02f },
                                             GainCase { 0.25, 12.04f }, GainCase { 0.001, 0.0f },
                                             GainCase { 0.0101, 39.91f }));

TEST_F (ReferenceMeterClientTest, AHeartbeatMoreThanTwoSecondsAheadIsStale)
{
    client.tick (now());
    ASSERT_TRUE (client.served());
    // Each heartbeat is stored 1000 ms plus aheadMs past now, and tickAfter then adds 1000 ms, so
    // at the tick it lies exactly aheadMs ahead: 1000 and 2000 stay fresh, 3000 and 600000 are
    // stale.
    const std::pair<int64_t, bool> cases[] = { { 1000, true }, { 2000, true }, { 3000, false }, { 600000, false } };
    for (const auto& [aheadMs, fresh] : cases)
    {
        storeShared (section->pluginHeartbeatMs, now() + 1000 + aheadMs);
        tickAfter (1000);
        EXPECT_EQ (client.fresh(), fresh) << aheadMs;
        // Freshness and serving move together here: an implausibly future heartbeat drops the
        // serve.
        EXPECT_EQ (client.served(), fresh) << aheadMs;
    }
}

// The plug-in's file deleted and a new section started under the name: the
// helper leaves the old one and serves the new.
TEST_F (ReferenceMeterClientTest, ASectionReplacedUnderItsNameIsFollowed)
{
    serveActiveReference();
    // Removing the name and creating again gives a distinct mapping, checked by the pointer
    // inequality below.
    world.world.sections().removeName (shared::referenceMeterSectionName);
    auto replaced = world.createMeterSection();
    ASSERT_TRUE (replaced);
    ASSERT_NE (replaced.get(), section.get());

    // The new section's heartbeat, 1000 ms ahead, equals now after tickAfter, so it is fresh at
    // the tick that notices the replacement.
    storeShared (replaced->pluginHeartbeatMs, now() + 1000);
    tickAfter (1000);
    EXPECT_TRUE (world.logged ("[duoflect] detached: the section's file was replaced or cut short"));
    // Detach and re-attach happen within one tick: the client already views the new section and
    // has served it.
    EXPECT_EQ (client.sectionView(), replaced.get());
    EXPECT_TRUE (client.served());
    EXPECT_EQ (loadShared (replaced->helperStatus), 1u);
    EXPECT_EQ (loadShared (replaced->helperHeartbeatMs), now());
    // The attach line appears once for the original section and once for the replacement.
    EXPECT_EQ (world.countMessages ("[duoflect] attached section"), 2);
}

TEST_F (ReferenceMeterClientTest, NormalisedLoudnessMinusAppliedGainIsTheStreamsOwnLoudness)
{
    serveActiveReference();
    // 500 packets are 5 s of audio, enough for an integrated reading from the reference loudness
    // function.
    const auto fed = feedTone (0.3, 500);
    const auto values = display();
    const double reference = ebur128Integrated (fed, 2, 48000);
    // Subtracting the applied gain recovers the stream's own loudness, which must match the
    // reference within 0.1 LU.
    EXPECT_NEAR (values.integratedLufs - values.appliedGainDb, reference, 0.1);
    EXPECT_NEAR (values.appliedGainDb, -20.0 * std::log10 (0.3), 0.01);
    // A 0.3 peak gets -20*log10(0.3) ≈ 10.46 dB, which brings the shown maximum peak to about 1.0.
    EXPECT_NEAR (values.maxPeak, 1.0f, 0.001f);
    EXPECT_EQ (values.packetCount, 500);
    // The momentary history received an entry every 100 ms.
    EXPECT_GE (loadShared (section->historyWriteIndex), 45u);
}

// The display fields are the stream's own readings with the applied gain
// added, worked out here from libebur128 fed the same packets.
struct ToneSegment
{
    // Tone peak for this run of packets.
    double amplitude;
    // Number of 10 ms packets at that peak.
    int packets;
};

struct DisplayCase
{
    // Shown as the case name in gtest output.
    const char* name;
    // Played one after another, so loud-then-quiet and quiet-then-loud cases exercise the gain and
    // peak hold changing mid-stream.
    std::vector<ToneSegment> segments;
};

void PrintTo (const DisplayCase& c, std::ostream* out)
{
    *out << c.name;
}

class DisplayWithGainTest : public ReferenceMeterClientTest, public ::testing::WithParamInterface<DisplayCase>
{
};

TEST_P (DisplayWithGainTest, ShortTermMomentaryAndPeaksAreLibebur128sReadingsPlusTheAppliedGain)
{
    serveActiveReference();
    // Reference meter with momentary, short-term and sample-peak modes, fed packet by packet
    // alongside the client.
    meter::testing::Ebur128Reference reference (2, 48000, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_SAMPLE_PEAK);
    // Peak-hold decay per 10 ms packet with a 0.22 s time constant: exp(-480 / 10560) ≈ 0.9556.
    const double decayPerPacket = std::exp (-static_cast<double> (packetFrames) / (48000.0 * 0.22));
    double hold = 0.0;
    for (const auto& segment : GetParam().segments)
        for (int p = 0; p < segment.packets; ++p)
        {
            const auto packet = feedTone (segment.amplitude, 1);
            reference.add (packet, packetFrames);
            const double peak = reference.lastAddPeak();
            // Models the hold: a louder packet peak replaces it, otherwise it decays, so after a
            // quiet segment it sits between the two peaks.
            hold = peak > hold ? peak : hold * decayPerPacket;
        }

    const auto values = display();
    const double loudest = reference.samplePeak();
    // Mirrors the rule the gain table shows: gain only above a 0.01 peak, capped at 40 dB; 0.008
    // gives 0 dB.
    const double expectedGainDb = loudest > 0.01 ? std::min (-20.0 * std::log10 (loudest), 40.0) : 0.0;
    ASSERT_NEAR (values.appliedGainDb, expectedGainDb, 0.01);
    const double gainDb = values.appliedGainDb;
    // Shown loudness is the reference reading plus the gain, floored at -70 LUFS, which the 0.0001
    // case reaches.
    const auto shown = [gainDb] (double lufs) { return std::max (lufs + gainDb, -70.0); };
    EXPECT_NEAR (values.shortTermLufs, shown (reference.shortTerm()), 0.1);
    EXPECT_NEAR (values.momentaryLufs, shown (reference.momentary()), 0.1);
    // The packet peak is scaled linearly by the gain: +6.02 dB multiplies it by about 2.
    EXPECT_NEAR (values.packetPeak, reference.lastAddPeak() * std::pow (10.0, gainDb / 20.0), 1e-4);
    // Hold is compared in dB with the gain added and a floor of -100 dB.
    EXPECT_NEAR (values.peakHoldDb, std::max (20.0 * std::log10 (hold) + gainDb, -100.0), 0.05);
}

INSTANTIATE_TEST_SUITE_P (
    Streams, DisplayWithGainTest,
    ::testing::Values (DisplayCase { "steady tone", { { 0.2, 400 } } },
                       DisplayCase { "loud then quiet", { { 0.4, 250 }, { 0.05, 60 } } },
                       DisplayCase { "quiet then loud", { { 0.03, 300 }, { 0.6, 50 } } },
                       DisplayCase { "below the normalising threshold", { { 0.008, 350 } } },
                       DisplayCase { "under the shown floor", { { 0.0001, 400 } } }));

// A second helper and plug-in pair in a world of its own.
struct SeparateStream : ReferenceMeterClientTest
{
    // TestBody is pure in ::testing::Test, so an empty body is needed to construct this fixture
    // directly inside another test.
    void TestBody() override {}
    using ReferenceMeterClientTest::display;
    using ReferenceMeterClientTest::feedTone;
    using ReferenceMeterClientTest::serveActiveReference;
};

// The spectrum carries the same gain: a stream and the same stream 12 dB down
// show the same bands, with applied gains 12 dB apart.
TEST_F (ReferenceMeterClientTest, SpectrumBandsCarryTheAppliedGain)
{
    serveActiveReference();
    feedTone (0.4, 300);
    const auto loud = display();
    // A second, independent world, client and section, so the quieter stream is measured from
    // scratch.
    SeparateStream quieter;
    quieter.serveActiveReference();
    quieter.feedTone (0.1, 300);
    const auto quiet = quieter.display();

    // 0.4 and 0.1 differ by a factor of 4, so their gains differ by 20*log10(4) ≈ 12.04 dB (7.96
    // against 19.99).
    EXPECT_NEAR (quiet.appliedGainDb - loud.appliedGainDb, 20.0 * std::log10 (4.0), 0.01);
    // Bands whose own level is under the floor show the floor, before any gain.
    int bandsAboveFloor = 0;
    for (int band = 0; band < shared::spectrumBandCount; ++band)
    {
        // Bands at or under -80 dB before gain in either stream are skipped, since a floored band
        // would not carry the gain.
        if (quiet.spectrumDb[band] - quiet.appliedGainDb <= -80.0f || loud.spectrumDb[band] - loud.appliedGainDb <= -80.0f)
            continue;
        EXPECT_NEAR (quiet.spectrumDb[band], loud.spectrumDb[band], 0.05) << "band " << band;
        ++bandsAboveFloor;
    }
    // At least three bands must have been compared, so the test cannot pass by skipping every
    // band.
    EXPECT_GE (bandsAboveFloor, 3);
}

TEST_F (ReferenceMeterClientTest, IntegratedResetRestartsIntegrationAndTheNormalisingGain)
{
    serveActiveReference();
    feedTone (0.5, 300);
    // After a 0.5 peak the gain is 6.02 dB.
    EXPECT_NEAR (display().appliedGainDb, 6.02f, 0.01f);

    shared::lockedIncrement (section->integratedResetRequest);
    client.applyResetRequests();
    // The count is 2 because the serve already answered one integrated reset.
    EXPECT_EQ (world.countMessages ("[duoflect] integrated measurement reset on request"), 2);
    const auto quieter = feedTone (0.1, 300);
    const auto values = display();
    // 20 dB is the gain for a 0.1 peak alone, so the reset also cleared the remembered 0.5 peak.
    EXPECT_NEAR (values.appliedGainDb, 20.0f, 0.01f);
    // The integrated reading now covers only the audio fed after the reset.
    EXPECT_NEAR (values.integratedLufs - values.appliedGainDb, ebur128Integrated (quieter, 2, 48000), 0.1);
}

TEST_F (ReferenceMeterClientTest, SpectrumResetClearsTheBands)
{
    serveActiveReference();
    feedTone (0.5, 200);
    const auto before = display();
    // Before the reset at least one band is above the -80 dB floor.
    EXPECT_GT (*std::max_element (std::begin (before.spectrumDb), std::end (before.spectrumDb)), -80.0f);

    shared::lockedIncrement (section->spectrumResetRequest);
    client.applyResetRequests();
    // A packet after the reset is needed so the cleared bands are published.
    feedSilentPacket();
    const auto after = display();
    for (float band : after.spectrumDb)
        EXPECT_EQ (band, -80.0f);
}

TEST_F (ReferenceMeterClientTest, InactiveReferenceFreezesTheDisplayButKeepsTheMeasurementBlockCurrent)
{
    serveActiveReference();
    feedTone (0.5, 50);
    // Marking the reference inactive stops display publishing but not the measurement block.
    storeShared (section->referenceActive, 0u);
    const int32_t sequence = loadShared (section->publishSequence);
    const int64_t packets = loadShared (section->packetCount);
    feedTone (0.5, 50);
    EXPECT_EQ (loadShared (section->publishSequence), sequence);
    EXPECT_EQ (loadShared (section->packetCount), packets);
    // The measurement block's time is the last packet's, taken before feedSamples moved the clock
    // on by 10 ms.
    EXPECT_EQ (loadShared (section->measurement.updatedMs), world.world.clock().wallMillis() - 10);
    // Measuring reads 0 while the reference is inactive.
    EXPECT_EQ (loadShared (section->measurement.measuring), 0);
}

TEST_F (ReferenceMeterClientTest, SilentPacketsRestartTheHistoryAndLetThePeakHoldFall)
{
    serveActiveReference();
    feedTone (0.5, 50);
    const auto before = display();
    const int32_t sequence = loadShared (section->publishSequence);

    feedSilentPacket();
    // A silent packet sets the history reset marker one past the current write index and publishes
    // once, moving the sequence by two.
    EXPECT_EQ (loadShared (section->historyResetMarker), loadShared (section->historyWriteIndex) + 1);
    EXPECT_EQ (loadShared (section->publishSequence), sequence + 2);
    const auto after = display();
    // The silent packet is not counted, yet the peak hold still decays.
    EXPECT_EQ (after.packetCount, before.packetCount);
    EXPECT_LT (after.peakHoldDb, before.peakHoldDb);
    // Every silent packet restarts it again.
    const uint64_t writeIndex = loadShared (section->historyWriteIndex);
    feedSilentPacket();
    EXPECT_EQ (loadShared (section->historyResetMarker), writeIndex + 1);
    // The write index stays put on a silent packet; only the marker is set again.
    EXPECT_EQ (loadShared (section->historyWriteIndex), writeIndex);
}

TEST_F (ReferenceMeterClientTest, StatisticsLineOnTheFirstMeasuredPacketThenOnceAMinute)
{
    serveActiveReference();
    feedSilentPacket();
    feedTone (0.5, 1);
    // The first measured packet writes a line at once, counting the earlier silent packet as
    // skipped; the applied gain shown is +0.00 dB though this packet peaks at 0.5.
    EXPECT_TRUE (world.logged ("[duoflect] audio: 1 measured packets, 1 silent skipped, 480 frames, 2 ch, peak since "
                               "last report 0.500000 | applied +0.00 dB"));

    world.world.clock().advanceMs (58000);
    feedTone (0.25, 1);
    world.world.clock().advanceMs (980);
    feedTone (0.25, 1); // 59.99 s after the first line: not yet
    world.world.clock().advanceMs (1000);
    // Only this packet falls past the one-minute interval, so a second line is written.
    feedTone (0.125, 1);
    const auto messages = world.logMessages();
    int statisticsLines = 0;
    for (const auto& message : messages)
        statisticsLines += message.rfind ("[duoflect] audio: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ (statisticsLines, 2);
    // The second line counts all four measured packets; its peak is the largest since the first
    // line, max(0.25, 0.25, 0.125) = 0.25, and the gain reflects the earlier 0.5 peak, +6.02 dB.
    EXPECT_TRUE (world.logged ("[duoflect] audio: 4 measured packets, 1 silent skipped, 480 frames, 2 ch, peak since "
                               "last report 0.250000 | applied +6.02 dB"));
}

TEST_F (ReferenceMeterClientTest, WrongMagicWhileServedReinitialisesTheSectionUnderTheGrace)
{
    client.tick (now());
    // A non-default target is stored so the re-initialisation can be seen resetting it to -14.
    storeShared (section->measurement.target, -20.0f);
    storeShared (section->magic, 0xDEADBEEFu);
    tickAfter (1000);
    EXPECT_TRUE (world.logged (
        "[duoflect] section magic/version no longer ours -- re-initialising it, as a relaunched helper would"));
    EXPECT_TRUE (shared::holdsLayout (*section));
    EXPECT_EQ (loadShared (section->measurement.target), -14.0f);
    EXPECT_EQ (loadShared (section->measurement.running), 1);
    // Re-initialising zeroes the plug-in heartbeat, so serving continues under the 60 s grace
    // rather than stopping.
    EXPECT_EQ (loadShared (section->pluginHeartbeatMs), 0);
    EXPECT_TRUE (client.served());
    EXPECT_TRUE (world.logged ("[duoflect] plugin present (not beating yet, 60s grace) -- serving it"));
    EXPECT_EQ (loadShared (section->helperStatus), 1u);
}

TEST_F (ReferenceMeterClientTest, WrongVersionWhileDormantDetachesAndWaits)
{
    client.tick (now());
    // 11 s without beats makes the client dormant before the version is changed.
    tickAfter (11000);
    ASSERT_FALSE (client.served());
    // A wrong version while dormant detaches rather than re-initialising as in the served case
    // above.
    storeShared (section->version, 4u);
    tickAfter (1000);
    EXPECT_TRUE (world.logged ("[duoflect] detached: section magic/version no longer ours"));
    tickAfter (1000);
    tickAfter (1000);
    EXPECT_EQ (client.stateText(), std::string ("no section"));
    // The waiting line is written once even though the later ticks see the same section.
    EXPECT_EQ (world.countMessages ("[duoflect] section exists but is not initialised as v5 yet -- waiting"), 1);
}

TEST (ReferenceMeterClientAttach, GarbageOrAnotherVersionIsWaitedForWithOneLine)
{
    HelperWorld world;
    helper::HelperLog log { world.world };
    helper::LoopbackState loopback = world.loopbackState();
    ReferenceMeterClient client { world.world, log, loopback };

    // The section is created directly, bypassing the world's initialising helper, so its contents
    // are whatever the test writes.
    auto created = world.world.sections().createOrOpen (shared::referenceMeterSectionName, shared::referenceMeterSectionSize);
    ASSERT_NE (created.view, nullptr);
    auto* bytes = static_cast<unsigned char*> (created.view->data());
    for (std::size_t i = 0; i < created.view->size(); ++i)
        bytes[i] = static_cast<unsigned char> (i * 37u + 11u);
    for (int second = 0; second < 3; ++second)
    {
        // Three ticks over garbage leave the client without a section.
        client.tick (world.world.clock().wholeSecondMs());
        world.world.clock().advanceMs (1000);
    }
    EXPECT_EQ (client.stateText(), std::string ("no section"));

    auto* section = static_cast<shared::ReferenceMeterSection*> (created.view->data());
    storeShared (section->magic, shared::referenceMeterMagic);
    // The right magic with version 6 is also waited for, with a single line.
    storeShared (section->version, 6u);
    client.tick (world.world.clock().wholeSecondMs());
    EXPECT_EQ (world.countMessages ("[duoflect] section exists but is not initialised as v5 yet -- waiting"), 1);

    // Once initialised in place, the next tick attaches and serves.
    shared::initialiseReferenceMeterSection (*section);
    client.tick (world.world.clock().wholeSecondMs());
    EXPECT_TRUE (world.logged ("[duoflect] attached section"));
    EXPECT_EQ (client.stateText(), std::string ("live"));
}

TEST (ReferenceMeterClientAttach, OlderHelperKeepsTheSectionWithOneLine)
{
    HelperWorld world;
    helper::HelperLog log { world.world };
    helper::LoopbackState loopback = world.loopbackState();
    ReferenceMeterClient client { world.world, log, loopback };
    auto section = world.createMeterSection();
    // Holding the client mutex stands for another helper instance already running.
    auto older = world.world.mutexes().createOwned (shared::referenceMeterClientMutexName);

    client.tick (world.world.clock().wholeSecondMs());
    // The second tick logs nothing new: the line is written once.
    client.tick (world.world.clock().wholeSecondMs());
    EXPECT_EQ (client.stateText(), std::string ("no section"));
    EXPECT_EQ (world.countMessages ("[duoflect] an older Duo Flect Audio Helper is running -- leaving the section to it"), 1);
    // The client never stamped its heartbeat while the mutex was held by the other owner.
    EXPECT_EQ (loadShared (section->helperHeartbeatMs), 0);

    // Releasing the mutex lets the next tick take over the section.
    older.mutex.reset();
    client.tick (world.world.clock().wholeSecondMs());
    EXPECT_EQ (client.stateText(), std::string ("live"));
}

struct TargetCase
{
    // Target written into the measurement block before feeding audio.
    float target;
    // Whether overs are expected to be counted at that target.
    bool overs;
};

void PrintTo (const TargetCase& target, std::ostream* out)
{
    *out << "target " << target.target;
}

class MeasurementTargetTest : public ReferenceMeterClientTest, public ::testing::WithParamInterface<TargetCase>
{
};

// A normalised full-scale sine reads about 0 LUFS: over a -14 target, on a 0 target.
TEST_P (MeasurementTargetTest, NonFiniteTargetCountsAsTheDefault)
{
    client.tick (now());
    client.applyResetRequests();
    // NaN and infinity must be treated as the -14 default, so they also produce overs, while a 0
    // target produces none.
    storeShared (section->measurement.target, GetParam().target);
    storeShared (section->referenceActive, 1u);
    feedTone (0.5, 300);
    EXPECT_EQ (loadShared (section->measurement.measuring), 1);
    EXPECT_EQ (loadShared (section->measurement.overs) > 0, GetParam().overs);
    // The integrated reading stays finite whatever target was stored.
    EXPECT_TRUE (std::isfinite (loadShared (section->measurement.integrated)));
}

INSTANTIATE_TEST_SUITE_P (Targets, MeasurementTargetTest,
                          ::testing::Values (TargetCase { std::numeric_limits<float>::quiet_NaN(), true },
                                             TargetCase { std::numeric_limits<float>::infinity(), true },
                                             TargetCase { -14.0f, true }, TargetCase { 0.0f, false }));

TEST_F (ReferenceMeterClientTest, StereoFieldIsAnalysedOnRequestWhileMeasuring)
{
    serveActiveReference();
    auto stereo = world.openExistingStereoField();
    ASSERT_TRUE (stereo);
    feedTone (0.5, 20);
    // Without an analysis request the stereo field is never written.
    EXPECT_EQ (loadShared (stereo->frame), 0);

    shared::lockedIncrement (stereo->analysisRequest);
    feedTone (0.5, 30);
    EXPECT_GT (loadShared (stereo->frame), 0);
    // Both channels carry the same tone, so correlation is expected high.
    EXPECT_GT (loadShared (stereo->correlation), 0.5f);
    EXPECT_GT (loadShared (stereo->bins[30]), 0.0f);
}

// The stereo-field file deleted or replaced under the helper: within a
// second it analyses into the section the name leads to now.
TEST_F (ReferenceMeterClientTest, AStereoFieldSectionNoLongerUnderItsNameIsOpenedAnew)
{
    serveActiveReference();
    // The stereo-field name is removed, and the beat plus tick let the client notice and create it
    // anew.
    world.world.sections().removeName (shared::stereoFieldSectionName);
    beat();
    tickAfter (1000);
    auto stereo = world.openExistingStereoField();
    ASSERT_TRUE (stereo);
    EXPECT_TRUE (shared::holdsLayout (*stereo));

    shared::lockedIncrement (stereo->analysisRequest);
    feedTone (0.5, 20);
    // Two requests with audio between them are used so the new section receives at least one
    // analysed frame.
    shared::lockedIncrement (stereo->analysisRequest);
    feedTone (0.5, 30);
    EXPECT_GT (loadShared (stereo->frame), 0);
}

TEST_F (ReferenceMeterClientTest, AbsurdSamplesPublishOnlyFiniteValuesInTheirRanges)
{
    serveActiveReference();
    auto stereo = world.openExistingStereoField();
    ASSERT_TRUE (stereo);
    feedTone (0.5, 20);
    shared::lockedIncrement (stereo->analysisRequest);
    // True only for a finite value inside the closed range.
    const auto within = [] (float value, float lowest, float highest) {
        return std::isfinite (value) && value >= lowest && value <= highest;
    };

    // Huge, infinite and near-lowest float values, alternating sign per packet, each run for 60
    // packets.
    for (const float sample : { 1e30f, std::numeric_limits<float>::infinity(), -3e38f })
    {
        SCOPED_TRACE (sample);
        for (int p = 0; p < 60; ++p)
            feedSamples (std::vector<float> (2 * packetFrames, p % 2 == 0 ? sample : -sample));

        const auto values = display();
        EXPECT_TRUE (within (values.integratedLufs, -70.0f, 200.0f));
        EXPECT_TRUE (within (values.shortTermLufs, -70.0f, 200.0f));
        EXPECT_TRUE (within (values.momentaryLufs, -70.0f, 200.0f));
        EXPECT_TRUE (within (values.packetPeak, 0.0f, 1e10f));
        EXPECT_TRUE (within (values.maxPeak, 0.0f, 1e10f));
        EXPECT_TRUE (within (values.peakHoldDb, -100.0f, 200.0f));
        EXPECT_TRUE (within (values.appliedGainDb, -100.0f, 200.0f));
        for (const float band : values.spectrumDb)
            EXPECT_TRUE (within (band, -80.0f, 200.0f)) << band;

        const auto& block = section->measurement;
        // The measurement block is read directly, and its levels and peaks must stay finite and
        // within range.
        for (const float level : { block.integrated, block.shortTerm, block.momentary })
            EXPECT_TRUE (within (level, -70.0f, 200.0f)) << level;
        for (const float peak : { block.truePeak, block.peakMax, block.sampleMax })
            EXPECT_TRUE (within (peak, -100.0f, 200.0f)) << peak;
        EXPECT_TRUE (within (block.range, 0.0f, 200.0f));

        // The analysis request from before the loop must have produced a frame.
        ASSERT_GT (loadShared (stereo->frame), 0);
        for (const float bin : stereo->bins)
            EXPECT_TRUE (within (bin, 0.0f, 1e10f)) << bin;
        EXPECT_TRUE (within (stereo->correlation, -1.0f, 1.0f));
        EXPECT_TRUE (within (stereo->width, 0.0f, 1.0f));
        EXPECT_TRUE (within (stereo->balanceDb, -24.0f, 24.0f));
        EXPECT_TRUE (within (stereo->levelDb, -100.0f, 200.0f)) << stereo->levelDb;

        std::array<shared::MomentaryHistoryPoint, shared::momentaryHistorySlots> history {};
        // The history is read out of the section and every entry's mean square must stay bounded.
        const auto entries = shared::readHistory (shared::historyOf (*section), history);
        for (std::size_t i = 0; i < entries; ++i)
            EXPECT_LE (history[i].meanSquare, 1e20);
    }
}

TEST (ReferenceMeterClientMono, MonoStreamFeedsNoStereoField)
{
    HelperWorld world;
    // A mono 32-bit float endpoint format, so the loopback layout has one channel.
    world.setFormat (platform::formatTagIeeeFloat, 32, 1);
    helper::HelperLog log { world.world };
    helper::LoopbackState loopback = world.loopbackState();
    ReferenceMeterClient client { world.world, log, loopback };
    auto section = world.createMeterSection();
    client.tick (world.world.clock().wholeSecondMs());
    storeShared (section->referenceActive, 1u);
    auto stereo = world.openExistingStereoField();
    ASSERT_TRUE (stereo);
    shared::lockedIncrement (stereo->analysisRequest);
    for (int p = 0; p < 30; ++p)
    {
        // Fed directly because feedSamples assumes two channels when it counts frames.
        const auto bytes = encodeSamples (sineFrames (48000.0, 1, packetFrames, p * packetFrames, 0.5),
                                          world.world.audioEndpoints().format);
        client.meterPacket ({ bytes.data(), packetFrames, false, std::nullopt }, loopback.layout);
        world.world.clock().advanceMs (10);
    }
    // No stereo frame despite the request, since a mono stream has no stereo field.
    EXPECT_EQ (loadShared (stereo->frame), 0);
    // The gain still follows the 0.5 peak, 6.02 dB, for mono.
    EXPECT_NEAR (loadShared (section->appliedGainDb), 6.02f, 0.01f);
}
} // namespace
