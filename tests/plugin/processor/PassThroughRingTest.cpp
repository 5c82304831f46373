/*
 * Tests the reader side of the shared audio ring, with a simulated platform and a RingWriter
 * standing in for the helper process that fills it. The fixture prepares the ring at a host rate
 * and block size, switches pass-through on with setEnabled, and then calls read once per block. A
 * read produces audio only once the reader is the target distance behind the writer's silencing
 * marker. The tests cover status reporting, fade-in, resampling between capture and host rates,
 * drift control, underrun and overrun recovery, sample bounding, and rate tables that change while
 * another thread reads.
 */
#include "plugin/processor/PassThroughRing.h"

#include "tests/plugin/processor/RingWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <optional>
#include <thread>

namespace
{
class PassThroughRingTest : public ::testing::Test
{
protected:
    // The host rate and block size must be set before the ring is read; both channels start at 1.0
    // so a test can tell a block the ring zeroed from one it left untouched.
    void prepare (double hostRate, int blockFrames)
    {
        ring.setHostRate (hostRate);
        ring.setMaxBlockFrames (blockFrames);
        block = blockFrames;
        left.assign ((size_t) blockFrames, 1.0f);
        right.assign ((size_t) blockFrames, 1.0f);
    }

    bool readBlock (bool wantAudio = true, bool bPlaying = true)
    {
        return ring.read (left.data(), right.data(), block, wantAudio, bPlaying);
    }

    // The helper's side, having silenced B, with pass-through switched on.
    RingWriter& startPassThrough (double hostRate, int blockFrames, uint32_t captureRate)
    {
        prepare (hostRate, blockFrames);
        // The writer is emplaced only after prepare, and markSilenced comes before setEnabled, so
        // the reader sees a marker from its first table onward.
        auto& helper = writer.emplace (*sim, captureRate);
        helper.markSilenced();
        ring.setEnabled (true);
        return helper;
    }

    // Pass-through at 48 kHz on both sides, with a lead written that is
    // plenty to start playing.
    RingWriter& startWithLead()
    {
        auto& helper = startPassThrough (48000.0, 512, 48000);
        helper.write (8000, RingWriter::constant (0.3f));
        return helper;
    }

    // A ring of B at 48 kHz read on an audio thread while the message thread
    // switches the host rate `changes` times through `rates`.
    RingWriter& changeHostRatesWhileReading (const std::vector<double>& rates, int changes)
    {
        prepare (48000.0, 256);
        auto& helper = writer.emplace (*sim, 48000);
        helper.markSilenced();
        // 60000 frames at 0.2 are written before the reader thread starts, so the reader plays
        // real data throughout and never needs the writer again.
        helper.write (60000, RingWriter::constant (0.2f));
        ring.setEnabled (true);

        std::atomic<bool> stop { false };
        std::atomic<int> loudBlocks { 0 };
        std::thread audio ([&] {
            std::vector<float> l (256), r (256);
            while (! stop.load())
            {
                ring.read (l.data(), r.data(), 256, true, true);
                // `! (abs < 1)` is also true for NaN, so a block counts as loud when it holds a
                // NaN or any sample at full scale, neither of which the 0.2 ring data can produce.
                if (std::any_of (l.begin(), l.end(), [] (float sample) { return ! (std::abs (sample) < 1.0f); }))
                    ++loudBlocks;
            }
        });
        for (int i = 0; i < changes; ++i)
        {
            ring.setHostRate (rates[(size_t) i % rates.size()]);
            // Each host rate change is followed by setEnabled, which gives the ring a table for
            // the new rate pair while the audio thread keeps reading.
            ring.setEnabled (true);
            std::this_thread::yield();
        }
        stop.store (true);
        audio.join();
        EXPECT_EQ (loudBlocks.load(), 0);
        return helper;
    }

    // The frames the reader must wait for behind the writer.
    double target (double capture, double host) const { return 1.5 * block * capture / host + 0.05 * capture + 0.02 * capture; }

    // Members are built in declaration order, so sim exists before environment takes it and
    // environment exists before ring takes it.
    std::shared_ptr<platform::sim::SimPlatform> sim = std::make_shared<platform::sim::SimPlatform>();
    ProcessorEnvironment environment { sim, nullptr };
    PassThroughRing ring { environment };
    std::vector<float> left, right;
    int block = 0;
    // Optional so that a helper can start after prepare has run, inside startPassThrough or
    // changeHostRatesWhileReading.
    std::optional<RingWriter> writer;
};

// Amplitude of one frequency in a signal (a single DFT bin).
double amplitudeAt (const std::vector<float>& signal, double frequency, double rate)
{
    // A single-bin DFT. For a sine of amplitude A whose frequency lands exactly on a bin, 2|sum|/N
    // gives A; 96000 samples at 48 kHz hold exactly 2000 cycles of 1000 Hz.
    std::complex<double> sum;
    for (size_t i = 0; i < signal.size(); ++i)
        sum += (double) signal[i] * std::polar (1.0, -2.0 * std::numbers::pi * frequency * (double) i / rate);
    return 2.0 * std::abs (sum) / (double) signal.size();
}

TEST_F (PassThroughRingTest, NothingIsMappedOrReportedBeforePassThroughIsSwitchedOn)
{
    prepare (48000.0, 512);
    const auto status = ring.getStatus();
    // Before setEnabled nothing is mapped, so every status flag is false, the read fails and
    // zeroes the block, and switching off must not map anything either.
    EXPECT_FALSE (status.helperSeen || status.supported || status.permitted || status.playing || status.sourceKnown
                  || status.sourceFound);
    EXPECT_FALSE (readBlock());
    EXPECT_EQ (left[0], 0.0f);
    EXPECT_FALSE (sim->sections().exists (shared::audioRingSectionName));

    ring.setEnabled (false);
    EXPECT_FALSE (sim->sections().exists (shared::audioRingSectionName));
}

TEST_F (PassThroughRingTest, SwitchingOnAsksForPassThroughAndNamesTheApp)
{
    ring.setRequestedSource ("Spotify");
    ring.setEnabled (true);
    ASSERT_NE (ring.getSection(), nullptr);
    auto& section = *ring.getSection();
    EXPECT_EQ (section.wantedStampMs, sim->clock().preciseMs());
    EXPECT_STREQ (section.referenceAppId, "Spotify");
    // After the name is written the sequence is expected to be even and nonzero.
    EXPECT_EQ (section.nameSequence % 2, 0u);
    EXPECT_NE (section.nameSequence, 0u);

    // A 300-character source is cut to 255 characters in the section, and an empty source clears
    // the name and leaves sourceKnown false.
    ring.setRequestedSource (std::string (300, 'x'));
    ring.setEnabled (true);
    EXPECT_EQ (std::string (section.referenceAppId), std::string (255, 'x'));

    ring.setRequestedSource ("");
    ring.setEnabled (true);
    EXPECT_STREQ (section.referenceAppId, "");
    EXPECT_FALSE (ring.getStatus().sourceKnown);
}

TEST_F (PassThroughRingTest, ARingWhoseNameWasTakenAwayIsMappedAnewWhileTheOldStaysReadable)
{
    ring.setEnabled (true);
    auto* deleted = ring.getSection();
    ASSERT_NE (deleted, nullptr);
    // While the name still exists, a repeated setEnabled keeps the same mapping.
    ring.setEnabled (true);
    EXPECT_EQ (ring.getSection(), deleted);

    sim->sections().removeName (shared::audioRingSectionName);
    // Once the name is gone, setEnabled maps a new section under it and stamps wantedStampMs
    // there, while the old view keeps its magic so the audio thread can still read it.
    ring.setEnabled (true);
    ASSERT_NE (ring.getSection(), deleted);
    EXPECT_EQ (sim->sections().viewCount (shared::audioRingSectionName), 1);
    EXPECT_NE (shared::loadShared (ring.getSection()->wantedStampMs), 0);
    EXPECT_EQ (shared::loadShared (deleted->magic), shared::audioRingMagic); // kept mapped for the audio thread
}

TEST_F (PassThroughRingTest, StatusFollowsTheHelpersStampAndFlags)
{
    RingWriter helper (*sim, 48000);
    ring.setRequestedSource ("Spotify.exe");
    ring.setEnabled (true);
    auto& section = helper.section();
    shared::storeShared (section.captureSupported, 1u);
    shared::storeShared (section.capturePermitted, 1u);
    shared::storeShared (section.captureState, 1);

    auto status = ring.getStatus();
    EXPECT_FALSE (status.helperSeen); // no stamp yet
    EXPECT_FALSE (status.sourceFound);
    EXPECT_TRUE (status.sourceKnown);

    helper.stampHelper();
    status = ring.getStatus();
    // Once the helper has stamped, supported, permitted and sourceFound follow the section's
    // flags; captureState 1 counts as found and 2 does not.
    EXPECT_TRUE (status.helperSeen && status.supported && status.permitted && status.sourceFound);

    // The stamp counts as live for 4999 ms and stops at 5000 ms. Once it is stale, every
    // helper-derived flag reads false, whatever the section holds.
    sim->clock().advanceMs (4999);
    EXPECT_TRUE (ring.getStatus().helperSeen);
    sim->clock().advanceMs (1);
    status = ring.getStatus();
    EXPECT_FALSE (status.helperSeen || status.supported || status.permitted || status.sourceFound);

    helper.stampHelper();
    shared::storeShared (section.capturePermitted, 0u);
    status = ring.getStatus();
    EXPECT_TRUE (status.supported);
    EXPECT_FALSE (status.permitted);
    shared::storeShared (section.captureState, 2);
    EXPECT_FALSE (ring.getStatus().sourceFound);
}

TEST_F (PassThroughRingTest, AStampNearTheLowestIntegerIsNoLiveHelper)
{
    RingWriter helper (*sim, 48000);
    ring.setEnabled (true);
    // Neither of the two lowest int64 stamps may read as a helper seen recently.
    for (const auto stamp : { std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min() + 1 })
    {
        shared::storeShared (helper.section().helperStampMs, stamp);
        EXPECT_FALSE (ring.getStatus().helperSeen) << stamp;
    }
}

TEST_F (PassThroughRingTest, BPlayingStampIsKeptFreshAndClearedExactlyOnce)
{
    prepare (48000.0, 64);
    ring.setEnabled (true);
    auto& stamp = ring.getSection()->bPlayingStampMs;

    // Even a zero-frame read with bPlaying true sets the stamp to the current precise time.
    EXPECT_FALSE (ring.read (nullptr, nullptr, 0, false, true));
    EXPECT_EQ (stamp, sim->clock().preciseMs());
    sim->clock().advanceMs (100);
    readBlock (false, true);
    EXPECT_EQ (stamp, sim->clock().preciseMs());

    // A read with bPlaying false clears the stamp to 0. A stamp set afterwards by another party is
    // left alone by the next such read.
    readBlock (false, false);
    EXPECT_EQ (stamp, 0);
    shared::storeShared (stamp, int64_t { 123 }); // someone else's stamp is left alone
    readBlock (false, false);
    EXPECT_EQ (stamp, 123);

    ring.touchHeartbeat();
    EXPECT_EQ (stamp, sim->clock().preciseMs());
}

TEST_F (PassThroughRingTest, SwitchingOffKeepsTheMappingAndClearsAStandingStamp)
{
    prepare (48000.0, 64);
    ring.setEnabled (true);
    // Switching off leaves the stamp this read set in place; the next read, now disabled, fails
    // and clears it.
    readBlock (false, true);
    ring.setEnabled (false);
    ASSERT_NE (ring.getSection(), nullptr);
    EXPECT_NE (ring.getSection()->bPlayingStampMs, 0);
    EXPECT_FALSE (readBlock (true, true));
    EXPECT_EQ (ring.getSection()->bPlayingStampMs, 0);
    ring.touchHeartbeat(); // only while enabled
    EXPECT_EQ (ring.getSection()->bPlayingStampMs, 0);
}

TEST_F (PassThroughRingTest, ReadsStartTargetFramesBehindTheSilencingMarkerAndFadeIn)
{
    prepare (48000.0, 512);
    RingWriter helper (*sim, 48000);
    // These 100 frames lie before the silencing marker, so no read may ever return them.
    helper.write (100, RingWriter::constant (0.9f)); // before silencing: never heard
    helper.markSilenced();
    ring.setEnabled (true);

    const auto marker = (double) helper.section().firstValidFrame;
    // Reading needs marker + 64 + 0.999·target frames written. With target 4128 that is marker +
    // 4187.872, rounded up to whole frames in the final write.
    const auto needed = marker + 64.0 + 0.999 * target (48000.0, 48000.0);
    // Whole 512-frame blocks are written while one more would still fall short, and each read on
    // the way must fail silently.
    while ((double) shared::framesWrittenOf (helper.section()) + 512.0 < needed)
    {
        helper.write (512, RingWriter::constant (0.5f));
        EXPECT_FALSE (readBlock());
        EXPECT_EQ (left[0], 0.0f);
        EXPECT_FALSE (ring.getStatus().playing);
    }
    helper.write ((int) std::ceil (needed) - (int) shared::framesWrittenOf (helper.section()), RingWriter::constant (0.5f));
    ASSERT_TRUE (readBlock());
    EXPECT_TRUE (ring.getStatus().playing);
    EXPECT_EQ (left[0], 0.0f); // the fade starts at 0
    // The fade rises linearly over 1440 frames (30 ms at 48 kHz), so frame 100 carries 100/1440 of
    // 0.5. The right channel is expected to hold the negated sample.
    EXPECT_NEAR (left[100], 0.5f * 100.0f / 1440.0f, 1e-4f);
    EXPECT_NEAR (right[100], -0.5f * 100.0f / 1440.0f, 1e-4f);

    // After 30 ms (1440 frames) of host audio the gain is full.
    for (int i = 0; i < 3; ++i)
    {
        helper.write (512, RingWriter::constant (0.5f));
        ASSERT_TRUE (readBlock());
    }
    // The first block plus three more make 2048 frames, past the 1440-frame fade, so the last
    // frame is at full level.
    EXPECT_NEAR (left[511], 0.5f, 1e-5f);
    EXPECT_EQ (ring.getUnderruns(), 0);
}

TEST_F (PassThroughRingTest, A44100RingReadAt48000KeepsPitchAndLevel)
{
    auto& helper = startPassThrough (48000.0, 480, 44100);
    const auto tone = RingWriter::sine (1000.0, 0.5f);

    std::vector<float> output;
    // 400 blocks of 480 frames at 48 kHz make 4 s. Only the last 200 blocks (96000 samples) are
    // measured, which leaves the first 2 s for priming and settling.
    for (int blockIndex = 0; blockIndex < 400; ++blockIndex) // 4 s
    {
        helper.writeSeconds (480.0 / 48000.0, tone);
        const auto produced = readBlock();
        if (blockIndex >= 200)
        {
            ASSERT_TRUE (produced) << blockIndex;
            output.insert (output.end(), left.begin(), left.end());
        }
    }
    EXPECT_NEAR (amplitudeAt (output, 1000.0, 48000.0), 0.5, 0.005);
    // A wrong rate ratio would move the tone to about 1088 Hz or 918.75 Hz, so both of those bins
    // must stay near zero.
    EXPECT_LT (amplitudeAt (output, 1000.0 * 48000.0 / 44100.0, 48000.0), 0.01);
    EXPECT_LT (amplitudeAt (output, 1000.0 * 44100.0 / 48000.0, 48000.0), 0.01);
    EXPECT_EQ (ring.getUnderruns(), 0);
}

TEST_F (PassThroughRingTest, EqualRatesPassTheRingThroughUnchanged)
{
    auto& helper = startPassThrough (48000.0, 256, 48000);
    for (int i = 0; i < 200; ++i)
    {
        helper.write (256, RingWriter::constant (0.25f));
        readBlock();
    }
    // With equal rates the samples come out unchanged, within 1e-6.
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_NEAR (left[i], 0.25f, 1e-6f) << i;
}

// The writer's clock runs off the host's: drift control must keep the
// reader at its distance, without starving or restarting, for minutes.
TEST_F (PassThroughRingTest, DriftControlFollowsAWriterThatRunsSlowOrFast)
{
    // Each speed gives the writer an error of 0.08%. Over 400 s at 8 kHz that is 3,200,000 ×
    // 0.0008 = 2560 frames, far more than the 656-frame target (96 + 400 + 160), so the reader
    // must follow the writer's rate to hold its distance.
    for (const auto writerSpeed : { 0.9992, 1.0008 })
    {
        SCOPED_TRACE (writerSpeed);
        auto world = std::make_shared<platform::sim::SimPlatform>();
        ProcessorEnvironment env (world, nullptr);
        PassThroughRing reader (env);
        reader.setHostRate (8000.0);
        reader.setMaxBlockFrames (64);
        RingWriter helper (*world, 8000);
        helper.markSilenced();
        reader.setEnabled (true);

        std::vector<float> l (64), r (64);
        int silentBlocks = 0;
        // 8000 / 64 × 400 = 50000 blocks of 8 ms each.
        for (int blockIndex = 0; blockIndex < 8000 / 64 * 400; ++blockIndex) // 400 s
        {
            helper.writeSeconds (writerSpeed * 64.0 / 8000.0, RingWriter::constant (0.1f));
            // Silent blocks count only after block 100, once priming is over.
            if (! reader.read (l.data(), r.data(), 64, true, true) && blockIndex > 100)
                ++silentBlocks;
        }
        EXPECT_EQ (silentBlocks, 0);
        EXPECT_EQ (reader.getUnderruns(), 0);
    }
}

TEST_F (PassThroughRingTest, StarvationCountsAnUnderrunAndPrimesAgain)
{
    auto& helper = startWithLead();
    ASSERT_TRUE (readBlock());

    // The writer stalls: the reader consumes its lead, then starves once.
    int produced = 0;
    // With only the 8000-frame lead written, reads succeed until the lead runs out, and the first
    // failure is the one underrun.
    while (readBlock())
        ++produced;
    EXPECT_EQ (ring.getUnderruns(), 1);
    EXPECT_FALSE (ring.getStatus().playing);
    EXPECT_FALSE (readBlock()); // priming: still not enough behind the stop point
    EXPECT_EQ (ring.getUnderruns(), 1);

    helper.write (8000, RingWriter::constant (0.3f));
    EXPECT_TRUE (readBlock());
    EXPECT_GT (produced, 0);
}

TEST_F (PassThroughRingTest, AReaderFarBehindTheWriterCountsAnOverrun)
{
    auto& helper = startWithLead();
    ASSERT_TRUE (readBlock());
    // Jumping this far ahead counts as an underrun too. The next read succeeds at once because the
    // writer is already far beyond the target.
    helper.write (62000, RingWriter::constant (0.3f)); // nearly a whole ring at once
    EXPECT_FALSE (readBlock());
    EXPECT_EQ (ring.getUnderruns(), 1);
    EXPECT_TRUE (readBlock()); // restarts target frames behind the writer
}

TEST_F (PassThroughRingTest, TooLargeADriftRestartsWithoutAnUnderrun)
{
    auto& helper = startWithLead();
    ASSERT_TRUE (readBlock());
    // 30000 frames at 48 kHz is 0.625 s. The reader re-centres at the cost of exactly one silent
    // block and counts no underrun.
    helper.write (30000, RingWriter::constant (0.3f)); // a jump of more than 0.25 s, well inside the ring

    int silent = 0;
    for (int i = 0; i < 200; ++i)
    {
        helper.write (512, RingWriter::constant (0.3f));
        if (! readBlock())
            ++silent;
    }
    EXPECT_EQ (silent, 1);
    EXPECT_EQ (ring.getUnderruns(), 0);
}

TEST_F (PassThroughRingTest, WithoutACaptureRateOrAMatchingTableTheReaderStaysSilent)
{
    prepare (48000.0, 512);
    RingWriter helper (*sim, 48000);
    // A capture rate of 0 gives setEnabled no rate pair, so no table is built and reads fail even
    // after enough data has arrived.
    shared::storeShared (helper.section().captureRate, 0u);
    ring.setEnabled (true); // no capture rate yet: no table
    helper.markSilenced();
    helper.write (20000, RingWriter::constant (0.3f));
    EXPECT_FALSE (readBlock());

    ring.setEnabled (true); // now the rate is known
    EXPECT_TRUE (readBlock());

    // A new host rate leaves the ring without a table for the new pair until setEnabled runs
    // again.
    ring.setHostRate (44100.0); // a re-prepare at another rate: silent until the next table
    EXPECT_FALSE (readBlock());
    ring.setEnabled (true);
    helper.write (20000, RingWriter::constant (0.3f));
    EXPECT_TRUE (readBlock());
}

TEST_F (PassThroughRingTest, ANewMarkerRestartsBehindIt)
{
    auto& helper = startWithLead();
    ASSERT_TRUE (readBlock());

    helper.markSilenced(); // silenced anew: nothing before this point may be heard
    // 1000 frames behind the new marker fall short of the 4128-frame target; 6000 in all are
    // enough.
    helper.write (1000, RingWriter::constant (0.3f));
    EXPECT_FALSE (readBlock());
    helper.write (5000, RingWriter::constant (0.3f));
    EXPECT_TRUE (readBlock());
    EXPECT_EQ (left[0], 0.0f); // a new start fades in again
    EXPECT_EQ (ring.getUnderruns(), 0);
}

TEST_F (PassThroughRingTest, TablesChangeSafelyWhileTheAudioThreadReads)
{
    // The helper's own EXPECT checks that no read during the 200 rate switches ever produced a
    // loud or NaN sample.
    auto& helper = changeHostRatesWhileReading ({ 44100.0, 48000.0 }, 200);

    // The reader is still sound afterwards: at the final rates it plays the ring.
    ring.setHostRate (48000.0);
    ring.setEnabled (true);
    helper.write (8000, RingWriter::constant (0.2f));
    // This first read, with audio not wanted, sits between the rate switches and the blocks that
    // are checked.
    readBlock (false, true);
    for (int i = 0; i < 20; ++i)
    {
        helper.write (256, RingWriter::constant (0.2f));
        readBlock();
    }
    EXPECT_NEAR (left[255], 0.2f, 1e-5f);
}

TEST_F (PassThroughRingTest, NonFiniteRingSamplesPlayAsSilenceAndHugeOnesAreBounded)
{
    auto& helper = startPassThrough (48000.0, 256, 48000);
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Phase
    {
        float sample;
        float expected; // what a settled block plays
    };
    // Each phase's expected value is what a block plays once settled: NaN and ±infinity settle to
    // 0, while ±1e38 and -3e38 settle to ±4.0.
    const Phase phases[] = {
        { 0.25f, 0.25f }, { std::numeric_limits<float>::quiet_NaN(), 0.0f }, { 1e38f, 4.0f },
        { inf, 0.0f },    { -3e38f, -4.0f }, { -inf, 0.0f },
    };
    for (const auto& phase : phases)
    {
        SCOPED_TRACE (phase.sample);
        for (int i = 0; i < 100; ++i)
        {
            helper.write (256, [&] (double) { return phase.sample; });
            readBlock();
            for (int frame = 0; frame < block; ++frame)
            {
                ASSERT_TRUE (std::isfinite (left[(size_t) frame]) && std::isfinite (right[(size_t) frame]));
                // Even while a phase is settling, every frame must be finite and within twice
                // loudestRingSample.
                ASSERT_LE (std::abs (left[(size_t) frame]), 2.0f * PassThroughRing::loudestRingSample);
            }
        }
        EXPECT_NEAR (left[0], phase.expected, 1e-4f);
        EXPECT_NEAR (right[(size_t) block - 1], -phase.expected, 1e-4f);
    }
}

TEST_F (PassThroughRingTest, TablesForRatePairsAlreadySeenAreReusedAndOnlyAFewAreKept)
{
    prepare (48000.0, 256);
    RingWriter helper (*sim, 48000);
    ring.setEnabled (true);
    for (int i = 0; i < 200; ++i)
    {
        // Alternating between two capture rates at one host rate must reuse the two tables instead
        // of building new ones.
        shared::storeShared (helper.section().captureRate, i % 2 == 0 ? 44100u : 48000u);
        ring.setEnabled (true);
    }
    EXPECT_EQ (ring.getTableCount(), 2u);

    // Fifty distinct rates, from 8000 to 57000, push the count down to the kept limit.
    for (uint32_t rate = 8000; rate < 8000 + 50 * 1000; rate += 1000)
    {
        shared::storeShared (helper.section().captureRate, rate);
        ring.setEnabled (true);
    }
    EXPECT_EQ (ring.getTableCount(), PassThroughRing::keptTableCount);
}

TEST_F (PassThroughRingTest, DroppedTablesAreNeverTheOneTheAudioThreadReads)
{
    // Seven host rates across 2000 switches force tables to be dropped while the audio thread
    // reads; the helper's check then proves the dropped tables never reached the reader.
    changeHostRatesWhileReading ({ 44100.0, 48000.0, 88200.0, 96000.0, 32000.0, 22050.0, 176400.0 }, 2000);
    EXPECT_LE (ring.getTableCount(), PassThroughRing::keptTableCount);
}
} // namespace
