/*
 * Drives a ReferenceMeter with tones, silence and noise cut into 480-frame packets, then reads its
 * results in two ways: from the display getters after processBlock (through feed), or from a
 * shared::MeasurementBlock that updateMeasurement fills (through measure or Measurement::run). The
 * block is input as well as output. Between runs the tests change resetCounter, target, running
 * and playerPlaying, then check what restarts, what stays and what is echoed back. A Measurement
 * keeps one meter and one block across its run calls, so later expectations build on the audio fed
 * before. A few tests check the loudness-range histogram and the true-peak reading directly.
 */
#include "helper/meter/ReferenceMeter.h"
#include "tests/helper/meter/MeasurementBlocks.h"
#include "tests/helper/meter/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace meter::testing
{
namespace
{
constexpr double testRate = 48000.0;
// At testRate, 480 frames are 10 ms, so 100 packets make one second of audio. Packet counts and
// the expected seconds below follow from this.
constexpr int packetFrames = 480;

// Passes s to the display path in whole packets, each as a PacketView over the signal's own
// samples. A tail shorter than packetFrames is never fed.
void feed (ReferenceMeter& meter, Signal& s)
{
    for (int offset = 0; offset + packetFrames <= s.frames(); offset += packetFrames)
    {
        PacketView view (s, offset, packetFrames);
        meter.processBlock (view.get(), false);
    }
}

// Uses the same packet walk as feed, but through updateMeasurement, which both reads and writes
// block. The gain is passed with every packet. The last argument is the value the floors test
// expects back in block.updatedMs.
void measure (ReferenceMeter& meter, shared::MeasurementBlock& block, Signal& s, float gainDb = 0.0f)
{
    for (int offset = 0; offset + packetFrames <= s.frames(); offset += packetFrames)
    {
        PacketView view (s, offset, packetFrames);
        meter.updateMeasurement (view.get(), block, true, gainDb, 1234);
    }
}

// Holds one meter and one block for a whole test, so each run adds audio to the same measurement
// unless the block's fields ask for a restart.
struct Measurement
{
    ReferenceMeter meter;
    shared::MeasurementBlock block = initialMeasurementBlock();

    // The measurement path is prepared with prepareForMeasurement. Tests that use feed and the
    // getters call prepare instead.
    Measurement() { meter.prepareForMeasurement (testRate); }
    void run (std::vector<ToneStep> steps, float gainDb = 0.0f)
    {
        Signal s = toneSteps (testRate, steps);
        measure (meter, block, s, gainDb);
    }
};

TEST (ReferenceMeterWindows, momentaryWaitsForFourBlocksAndShortTermForThirty)
{
    ReferenceMeter meter;
    meter.prepare (testRate);
    // 0.39 s is 39 packets, one short of the 400 ms momentary window. Every reading is therefore
    // still -120, the value shown when nothing has been measured.
    Signal s = sine (testRate, 2, 0.39, 1000.0, 0.1);
    feed (meter, s);
    EXPECT_EQ (meter.momentaryLufs(), -120.0f);
    EXPECT_EQ (meter.integratedLufs(), -120.0f);

    // 0.01 s more is the 40th packet. The 400 ms window is now full, so momentary reads, while
    // short-term still lacks its 3 s.
    Signal more = sine (testRate, 2, 0.01, 1000.0, 0.1);
    feed (meter, more);
    EXPECT_GT (meter.momentaryLufs(), -30.0f);
    EXPECT_EQ (meter.shortTermLufs(), -120.0f);

    // 2.6 s more makes 3.0 s in all, the first full short-term window.
    Signal rest = sine (testRate, 2, 2.6, 1000.0, 0.1);
    feed (meter, rest);
    EXPECT_GT (meter.shortTermLufs(), -30.0f);
}

TEST (ReferenceMeterGates, integratedIsMinus70WhenNoWindowPassesTheGates)
{
    ReferenceMeter meter;
    meter.prepare (testRate);
    Signal quiet = toneSteps (testRate, { { -80.0, 2.0 } }); // about -80 LUFS: counted, but under the absolute gate
    feed (meter, quiet);
    EXPECT_LT (meter.momentaryLufs(), -70.0f);
    EXPECT_GT (meter.momentaryLufs(), -110.0f);
    EXPECT_EQ (meter.integratedLufs(), -70.0f);
    // With an offset of 0, integratedLoudness agrees with integratedLufs: windows were counted but
    // all were gated out, so both read -70 and not -120.
    EXPECT_EQ (meter.integratedLoudness (0.0f), -70.0f);

    Signal silent = silence (testRate, 2, 1.0);
    // Silence after the gated windows drops momentary back to -120. The integrated value keeps the
    // -70 floor that the earlier windows set.
    feed (meter, silent);
    EXPECT_EQ (meter.momentaryLufs(), -120.0f);
    EXPECT_EQ (meter.integratedLufs(), -70.0f);
}

TEST (ReferenceMeterGates, relativeGateLeavesQuietPassagesOut)
{
    ReferenceMeter meter;
    meter.prepare (testRate);
    // A stereo 1 kHz sine reads close to its peak level in LUFS, so -20 dBFS gives about -20 LUFS.
    // The -40 passage lies 20 LU below that, past the relative gate, and the result stays at -20
    // instead of being pulled down.
    Signal s = toneSteps (testRate, { { -20.0, 10.0 }, { -40.0, 10.0 } });
    feed (meter, s);
    EXPECT_NEAR (meter.integratedLufs(), -20.0f, 0.1f);
}

TEST (ReferenceMeterGates, offsetShiftsTheGatesWithTheLoudness)
{
    ReferenceMeter meter;
    meter.prepare (testRate);
    // At about -75 LUFS every window is under the -70 absolute gate, so the zero-offset value is
    // the -70 floor. With an offset of 20, the windows count at -75 + 20 = -55 and pass.
    Signal s = toneSteps (testRate, { { -75.0, 5.0 } });
    feed (meter, s);
    EXPECT_EQ (meter.integratedLoudness (0.0f), -70.0f);
    // 20 dB of gain lifts the windows above the shifted absolute gate.
    EXPECT_NEAR (meter.integratedLoudness (20.0f), -55.0f, 0.1f);
}

TEST (ReferenceMeterMeasurementFloors, unmeasuredValuesReadTheirFloors)
{
    Measurement m;
    Signal s = sine (testRate, 2, 0.2, 1000.0, 0.1);
    for (int offset = 0; offset + packetFrames <= s.frames(); offset += packetFrames)
    {
        PacketView view (s, offset, packetFrames);
        // Passing false as the third argument leaves measuring at 0. Every figure keeps its floor:
        // -70 for loudness, -100 for peaks, 0 for seconds. updatedMs is still written with the 99
        // passed here.
        m.meter.updateMeasurement (view.get(), m.block, false, 0.0f, 99);
    }
    EXPECT_EQ (m.block.measuring, 0);
    EXPECT_EQ (m.block.momentary, -70.0f);
    EXPECT_EQ (m.block.shortTerm, -70.0f);
    EXPECT_EQ (m.block.integrated, -70.0f);
    EXPECT_EQ (m.block.truePeak, -100.0f);
    EXPECT_EQ (m.block.sampleMax, -100.0f);
    EXPECT_EQ (m.block.peakMax, -100.0f);
    EXPECT_EQ (m.block.seconds, 0.0f);
    EXPECT_EQ (m.block.updatedMs, 99);
}

TEST (ReferenceMeterMeasurement, publishesLoudnessPeaksAndTimeWithGain)
{
    Measurement m;
    // 6 dB of gain on a -20 dBFS tone moves every loudness and peak figure to -14. The 400 packets
    // give 4.0 s. resetEcho stays 0 because resetCounter was never changed from its initial value.
    m.run ({ { -20.0, 4.0 } }, 6.0f);
    EXPECT_EQ (m.block.measuring, 1);
    EXPECT_NEAR (m.block.momentary, -14.0f, 0.1f);
    EXPECT_NEAR (m.block.shortTerm, -14.0f, 0.1f);
    EXPECT_NEAR (m.block.integrated, -14.0f, 0.1f);
    EXPECT_NEAR (m.block.sampleMax, -14.0f, 0.01f);
    EXPECT_NEAR (m.block.truePeak, -14.0f, 0.1f);
    EXPECT_GE (m.block.peakMax, m.block.sampleMax);
    EXPECT_NEAR (m.block.seconds, 4.0f, 0.001f);
    EXPECT_EQ (m.block.resetEcho, 0u);
}

TEST (ReferenceMeterResets, newResetCounterRestartsTheMeasurement)
{
    Measurement m;
    m.run ({ { -20.0, 5.0 } });
    ASSERT_GT (m.block.seconds, 4.9f);
    // A new resetCounter value restarts the measurement and is echoed. After it only the 1 s at
    // -30 counts, so seconds, sample maximum and integrated all describe that passage alone.
    m.block.resetCounter = 7;
    m.run ({ { -30.0, 1.0 } });
    EXPECT_EQ (m.block.resetEcho, 7u);
    EXPECT_NEAR (m.block.seconds, 1.0f, 0.001f);
    EXPECT_NEAR (m.block.sampleMax, -30.0f, 0.01f);
    EXPECT_NEAR (m.block.integrated, -30.0f, 0.1f);
}

TEST (ReferenceMeterResets, newTargetAloneRestartsTheMeasurement)
{
    Measurement m;
    m.run ({ { -20.0, 5.0 } });
    // Changing only the target also restarts the measurement. resetEcho stays 0 because no reset
    // was asked through the counter.
    m.block.target = -23.0f;
    m.run ({ { -30.0, 1.0 } });
    EXPECT_EQ (m.block.resetEcho, 0u);
    EXPECT_NEAR (m.block.seconds, 1.0f, 0.001f);
    EXPECT_NEAR (m.block.sampleMax, -30.0f, 0.01f);
}

TEST (ReferenceMeterResets, targetThatIsNotANumberCountsAsTheDefaultAndDoesNotResetEveryPacket)
{
    Measurement m;
    // The 2.0 s expected here shows that a NaN target is taken as the default. It is not seen as a
    // change on any packet, so the measurement never restarts.
    m.block.target = std::numeric_limits<float>::quiet_NaN();
    m.run ({ { -20.0, 2.0 } });
    EXPECT_NEAR (m.block.seconds, 2.0f, 0.001f);

    m.block.target = -20.0f;
    m.run ({ { -20.0, 1.0 } });
    // An infinite target differs from -20, so the measurement restarts once. Seconds then reach
    // the full 2.0, so later packets do not count it as a new value again.
    m.block.target = std::numeric_limits<float>::infinity();
    m.run ({ { -20.0, 2.0 } });
    EXPECT_NEAR (m.block.seconds, 2.0f, 0.001f); // one reset at the change, then measuring on
}

TEST (ReferenceMeterResets, runningClearedWritesOnlyMeasuring)
{
    Measurement m;
    m.run ({ { -20.0, 4.0 } });
    m.block.running = 0;
    // The whole block is copied here, so that after the run every byte except measuring can be
    // compared with memcmp.
    shared::MeasurementBlock before = m.block;
    m.run ({ { -10.0, 2.0 } });
    EXPECT_EQ (m.block.measuring, 0);
    m.block.measuring = before.measuring;
    EXPECT_EQ (std::memcmp (&m.block, &before, sizeof before), 0);
}

TEST (ReferenceMeterResets, runningClearedWithAResetStillPublishesTheReset)
{
    Measurement m;
    m.run ({ { -20.0, 4.0 } });
    m.block.running = 0;
    m.block.resetCounter = 3;
    // Even with running cleared, a new resetCounter is still taken up. The echo is written,
    // seconds fall to 0 and integrated falls to its -70 floor, while measuring stays 0.
    m.run ({ { -10.0, 0.01 } });
    EXPECT_EQ (m.block.resetEcho, 3u);
    EXPECT_EQ (m.block.measuring, 0);
    EXPECT_EQ (m.block.seconds, 0.0f);
    EXPECT_EQ (m.block.integrated, -70.0f);
}

TEST (ReferenceMeterResets, pausedPlayerStopsMeasuringAndRestartsTheWindows)
{
    Measurement m;
    m.run ({ { -20.0, 4.0 } });
    m.block.playerPlaying = 0;
    // While the player is paused, the time and the maxima keep their values from before the pause.
    // Figures tied to the current packet or window fall to their floors.
    m.run ({ { -20.0, 1.0 } });
    EXPECT_EQ (m.block.measuring, 0);
    EXPECT_NEAR (m.block.seconds, 4.0f, 0.001f);
    EXPECT_EQ (m.block.truePeak, -100.0f);              // no packet measured now
    EXPECT_NEAR (m.block.sampleMax, -20.0f, 0.01f);     // the maxima stay
    EXPECT_EQ (m.block.momentary, -70.0f);
    m.block.playerPlaying = 1;
    // 0.2 s is shorter than the 400 ms momentary window, so momentary is still at its floor. That
    // shows the windows restarted. Integrated keeps the -20 from before the pause.
    m.run ({ { -20.0, 0.2 } });
    EXPECT_EQ (m.block.momentary, -70.0f); // windows start afresh
    EXPECT_NEAR (m.block.integrated, -20.0f, 0.1f);
}

TEST (ReferenceMeterResets, resetLoudnessAndResetBlocksClearTheDisplayIntegration)
{
    ReferenceMeter meter;
    meter.prepare (testRate);
    Signal s = toneSteps (testRate, { { -20.0, 4.0 } });
    feed (meter, s);
    // Both resets are called, and afterwards every loudness getter reads -120 and every peak
    // getter reads 0. The later -30 passage then integrates to -30 alone, which shows the -20
    // windows are gone.
    meter.resetLoudness();
    meter.resetBlocks();
    EXPECT_EQ (meter.integratedLufs(), -120.0f);
    EXPECT_EQ (meter.momentaryLufs(), -120.0f);
    EXPECT_EQ (meter.shortTermLufs(), -120.0f);
    EXPECT_EQ (meter.maxSamplePeak(), 0.0f);
    EXPECT_EQ (meter.maxTruePeak(), 0.0f);
    EXPECT_EQ (meter.packetTruePeak(), 0.0f);
    Signal quieter = toneSteps (testRate, { { -30.0, 1.0 } });
    feed (meter, quieter);
    EXPECT_NEAR (meter.integratedLufs(), -30.0f, 0.1f);
}

TEST (ReferenceMeterCounts, clipsCountOncePerExcursionAboveZeroDbtp)
{
    Measurement m;
    // Three seconds above 0 dBTP count as one clip. The -6 dB passage below it ends the excursion,
    // so the second rise above 0 dBTP makes the count 2.
    m.run ({ { 2.0, 3.0 } });
    EXPECT_EQ (m.block.clips, 1u);
    m.run ({ { -6.0, 1.0 }, { 2.0, 1.0 } });
    EXPECT_EQ (m.block.clips, 2u);
}

TEST (ReferenceMeterCounts, gainCountsTowardClips)
{
    Measurement m;
    // -3 dBFS plus 6 dB of gain is +3 dBTP, which counts as a clip even though the input never
    // passes 0 dBFS.
    m.run ({ { -3.0, 1.0 } }, 6.0f);
    EXPECT_EQ (m.block.clips, 1u);
}

TEST (ReferenceMeterCounts, undersAndOversCountOncePerExcursion)
{
    Measurement m; // target -14: in band from -15 to -13
    m.run ({ { -14.0, 3.0 } });
    EXPECT_EQ (m.block.unders, 0u);
    EXPECT_EQ (m.block.overs, 0u);
    // Each drop to -30 after a stay in the band counts as one under. Two drops give 2 however long
    // each lasts.
    m.run ({ { -30.0, 3.0 }, { -14.0, 2.0 }, { -30.0, 3.0 } });
    EXPECT_EQ (m.block.unders, 2u);
    // Rises to -5 count as overs in the same way. The unders stay at 2, so an over does not touch
    // the under count.
    m.run ({ { -5.0, 3.0 }, { -14.0, 2.0 }, { -5.0, 3.0 } });
    EXPECT_EQ (m.block.overs, 2u);
    EXPECT_EQ (m.block.unders, 2u);
}

TEST (ReferenceMeterCounts, silenceIsNotAnUnder)
{
    Measurement m;
    // -200 dBFS is far below the absolute gate. Momentary reads its -70 floor, and such silence is
    // not counted as falling under the band.
    m.run ({ { -200.0, 3.0 } });
    EXPECT_EQ (m.block.unders, 0u);
    EXPECT_EQ (m.block.momentary, -70.0f);
}

TEST (ReferenceMeterRange, rangeIsReadyOnlyAfterTenShortTermValues)
{
    // Short-term values are sampled at 3, 4, ... s: nine of them by 11.5 s.
    Measurement m;
    m.run ({ { -20.0, 7.0 }, { -30.0, 4.5 } });
    EXPECT_EQ (m.block.rangeReady, 0);
    EXPECT_GT (m.block.range, 5.0f);
    // 0.6 s more brings the total to 12.1 s. That supplies the tenth short-term value, the one at
    // 12 s.
    m.run ({ { -30.0, 0.6 } });
    EXPECT_EQ (m.block.rangeReady, 1);
}

TEST (ReferenceMeterRange, emptyHistogramReadsZeroAndNotReady)
{
    Measurement m;
    // 2.5 s is less than the first 3 s short-term window, so the histogram is still empty.
    m.run ({ { -20.0, 2.5 } });
    EXPECT_EQ (m.block.range, 0.0f);
    EXPECT_EQ (m.block.rangeReady, 0);
}

TEST (ReferenceMeterRange, percentilesWalkTheBinsFromTheStart)
{
    LoudnessRangeHistogram histogram;
    // An empty histogram gives -100 for any percentile.
    EXPECT_EQ (histogram.rangePercentile (0, 0, 0.95), -100.0);
    // -20.04 and -20.0 fall in the same bin, so only three bins are filled, holding counts of 1, 2
    // and 1.
    for (float value : { -30.0f, -20.04f, -20.0f, -10.0f })
        histogram.add (value);
    EXPECT_NEAR (histogram.rangePercentile (0, 4, 0.10), -30.0, 1e-9);  // threshold 1
    EXPECT_NEAR (histogram.rangePercentile (0, 4, 0.50), -20.0, 1e-9);  // threshold 2: both -20 values share a bin
    EXPECT_NEAR (histogram.rangePercentile (0, 4, 0.95), -10.0, 1e-9);  // threshold 4
    EXPECT_EQ (histogram.rangePercentile (0, 5, 1.0), -100.0);          // never reached
    EXPECT_NEAR (histogram.rangePercentile (900, 2, 0.10), -20.0, 1e-9); // bins from -20 LUFS on
    // 20 LU is the distance from -30 to -10. ready stays false with four values, below the ten the
    // range needs.
    const auto range = histogram.compute (0.0f);
    EXPECT_NEAR (range.range, 20.0f, 1e-4f);
    EXPECT_FALSE (range.ready);
}

TEST (ReferenceMeterTruePeak, squareWaveOvershootsAndALoneSampleReadsExactlyOne)
{
    ReferenceMeter meter;
    meter.prepare (testRate);
    Signal square = silence (testRate, 1, 0.01);
    for (int i = 0; i < square.frames(); ++i)
        square.channels[0][static_cast<size_t> (i)] = (i / 4) % 2 == 0 ? 1.0f : -1.0f;
    PacketView squareView (square, 0, square.frames());
    meter.processBlock (squareView.get(), false);
    EXPECT_GT (meter.packetTruePeak(), 1.0f);

    meter.prepare (testRate);
    Signal click = silence (testRate, 2, 0.01);
    // A lone full-scale sample in channel 1 must read exactly 1.0 as both true peak and sample
    // peak. The true-peak estimate may not exceed an isolated sample.
    click.channels[1][100] = 1.0f;
    PacketView clickView (click, 0, click.frames());
    meter.processBlock (clickView.get(), false);
    EXPECT_EQ (meter.packetTruePeak(), 1.0f);
    EXPECT_EQ (meter.packetPeak(), 1.0f);
}

TEST (ReferenceMeterPeaks, peakHoldFollowsAPeakThenDecays)
{
    ReferenceMeter meter;
    meter.prepare (testRate);
    Signal loud = sine (testRate, 2, 0.01, 1000.0, 0.5);
    PacketView loudView (loud, 0, loud.frames());
    meter.processBlock (loudView.get(), false);
    EXPECT_NEAR (meter.peakHoldDb(), -6.02f, 0.01f);
    Signal quiet = silence (testRate, 2, 0.22);
    // The 0.22 s of silence is passed as one packet of 10560 frames.
    PacketView quietView (quiet, 0, quiet.frames());
    meter.processBlock (quietView.get(), false);
    // One time constant of 0.22 s: down by a factor e.
    EXPECT_NEAR (meter.peakHoldDb(), -6.02f - 8.686f, 0.02f);
    // The silent packet's own peak is 0. maxSamplePeak keeps the 0.5 of the sine.
    EXPECT_EQ (meter.packetPeak(), 0.0f);
    EXPECT_NEAR (meter.maxSamplePeak(), 0.5f, 0.001f);
}

TEST (ReferenceMeterPeaks, bufferFlaggedClearCountsAsSilenceForPeaks)
{
    ReferenceMeter meter;
    meter.prepare (testRate);
    juce::AudioBuffer<float> buffer (2, 480);
    // In JUCE, clear() marks the buffer as cleared. The meter must take it as silence, and still
    // count it as a packet.
    buffer.clear();
    meter.processBlock (buffer, false);
    EXPECT_EQ (meter.packetPeak(), 0.0f);
    EXPECT_EQ (meter.packetCount(), 1);
}

// Non-finite samples count as 0 everywhere: loudness, true peak and sample peak.
TEST (ReferenceMeterBadInput, nonFiniteSamplesCountAsZero)
{
    Signal clean = sine (testRate, 2, 1.0, 1000.0, 0.25);
    Signal dirty = clean;
    // Every 97th sample of channel 0 is replaced: 0 in clean, and in dirty NaN, +inf and -inf in
    // turn. Exact equality of every reading then shows non-finite samples are treated as 0.
    for (size_t i = 0; i < clean.channels[0].size(); i += 97)
    {
        clean.channels[0][i] = 0.0f;
        dirty.channels[0][i] = (i / 97) % 3 == 0 ? std::numeric_limits<float>::quiet_NaN()
                               : (i / 97) % 3 == 1 ? std::numeric_limits<float>::infinity()
                                                   : -std::numeric_limits<float>::infinity();
    }
    ReferenceMeter a, b;
    a.prepare (testRate);
    b.prepare (testRate);
    feed (a, clean);
    feed (b, dirty);
    EXPECT_EQ (a.momentaryLufs(), b.momentaryLufs());
    EXPECT_EQ (a.integratedLufs(), b.integratedLufs());
    EXPECT_EQ (a.maxTruePeak(), b.maxTruePeak());
    EXPECT_EQ (a.maxSamplePeak(), b.maxSamplePeak());
    EXPECT_EQ (a.peakHoldDb(), b.peakHoldDb());
    EXPECT_TRUE (std::isfinite (b.momentaryLufs()));
}

TEST (ReferenceMeterBadInput, onlyTheFirstEightChannelsAreMeasured)
{
    Signal stereo = sine (testRate, 2, 1.0, 1000.0, 0.1);
    Signal wide = silence (testRate, 10, 1.0);
    wide.channels[0] = stereo.channels[0];
    wide.channels[1] = stereo.channels[1];
    // Channel 2, the centre, stays silent. Channel 3 carries the left signal, yet loudness must
    // match plain stereo. Channels 8 and 9 carry a 0.9 sine, but maxSamplePeak stays at 0.1, so
    // they are ignored for peaks too.
    wide.channels[3] = stereo.channels[0]; // LFE weighs nothing
    wide.channels[8] = sine (testRate, 1, 1.0, 1000.0, 0.9).channels[0];
    wide.channels[9] = wide.channels[8];
    ReferenceMeter a, b;
    a.prepare (testRate);
    b.prepare (testRate);
    feed (a, stereo);
    feed (b, wide);
    EXPECT_NEAR (a.momentaryLufs(), b.momentaryLufs(), 1e-5f);
    EXPECT_NEAR (b.maxSamplePeak(), 0.1f, 1e-4f);
}

TEST (ReferenceMeterBadInput, surroundChannelsWeigh141)
{
    Signal front = sine (testRate, 1, 1.0, 1000.0, 0.1);
    Signal surround = silence (testRate, 5, 1.0);
    // In a five-channel layout, index 4 is a surround channel. The same sine there must read
    // 10·log10(1.41), about 1.49 dB, louder than in one front channel.
    surround.channels[4] = front.channels[0];
    ReferenceMeter a, b;
    a.prepare (testRate);
    b.prepare (testRate);
    feed (a, front);
    feed (b, surround);
    EXPECT_NEAR (b.momentaryLufs() - a.momentaryLufs(), 10.0 * std::log10 (1.41), 1e-4);
}

TEST (ReferenceMeterBadInput, zeroFramePacketsChangeNothingButTheCount)
{
    Measurement m;
    m.run ({ { -20.0, 1.0 } });
    const float momentary = m.meter.momentaryLufs();
    const int32_t count = m.meter.packetCount();
    juce::AudioBuffer<float> empty (2, 0);
    // Three empty packets go in: two with no frames and one with no channels. Each adds to
    // packetCount, but seconds and momentary keep their values. The block's truePeak shows -100
    // from the empty updateMeasurement packet.
    m.meter.updateMeasurement (empty, m.block, true, 0.0f, 0);
    m.meter.processBlock (empty, true);
    juce::AudioBuffer<float> noChannels (0, 480);
    m.meter.processBlock (noChannels, true);
    EXPECT_EQ (m.meter.momentaryLufs(), momentary);
    EXPECT_EQ (m.meter.packetCount(), count + 3);
    EXPECT_NEAR (m.block.seconds, 1.0f, 0.001f);
    EXPECT_EQ (m.block.truePeak, -100.0f); // the empty packet had no peak
}
} // namespace
} // namespace meter::testing
