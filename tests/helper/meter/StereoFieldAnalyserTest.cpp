/*
 * Drives a StereoFieldAnalyser with raw left and right pointers and a shared::StereoFieldSection
 * that it both reads and writes. The section's analysisRequest counter starts an analysis. The
 * analyser publishes frame, bins, correlation, width, balanceDb and levelDb into the section. The
 * first process call after prepare only records the request value, which is why request() feeds
 * one frame before raising the counter. An analysis then runs for about two seconds and publishes
 * every publishInterval frames, 1920 at 48 kHz. The tests check smoothing, bin decay, input
 * handling and decimation across those publishes.
 */
#include "helper/meter/StereoFieldAnalyser.h"
#include "tests/helper/meter/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace meter::testing
{
namespace
{
// Sets the magic, the version and a levelDb of -100, which nothingIsAnalysedWithoutARequest
// expects to stay unchanged when no analysis runs.
shared::StereoFieldSection freshSection()
{
    shared::StereoFieldSection section {};
    section.magic = shared::stereoFieldMagic;
    section.version = shared::stereoFieldVersion;
    section.levelDb = -100.0f;
    return section;
}

struct StereoFixture : ::testing::Test
{
    double rate = 48000.0;
    StereoFieldAnalyser analyser;
    shared::StereoFieldSection section = freshSection();

    void SetUp() override { analyser.prepare (rate); }

    // Passes channels 0 and 1 as left and right in whole packets. A tail shorter than the packet
    // size is never processed.
    void feed (Signal& s, int packet = 480)
    {
        for (int offset = 0; offset + packet <= s.frames(); offset += packet)
            analyser.process (s.channels[0].data() + offset, s.channels[1].data() + offset, packet, section);
    }

    // The first packet after preparation only takes the request value; the
    // next request starts an analysis.
    void request()
    {
        // 1/rate seconds rounds to exactly one frame.
        Signal one = silence (rate, 2, 1.0 / rate);
        analyser.process (one.channels[0].data(), one.channels[1].data(), 1, section);
        section.analysisRequest += 1;
    }

    int loudestBin() const
    {
        // max_element returns the first of equal maxima, so ties resolve to the lowest bin.
        return static_cast<int> (std::max_element (std::begin (section.bins), std::end (section.bins)) - std::begin (section.bins));
    }

    float binTotal() const
    {
        float total = 0.0f;
        for (float b : section.bins)
            total += b;
        return total;
    }
};

// Copies the first channel of left into both channels and scales each one by its own gain. A mono
// source thus gives any fixed pan or polarity.
Signal stereoOf (const Signal& left, float leftGain, float rightGain)
{
    Signal s = left;
    s.channels.resize (2);
    s.channels[1] = s.channels[0];
    for (auto& x : s.channels[0])
        x *= leftGain;
    for (auto& x : s.channels[1])
        x *= rightGain;
    return s;
}

struct PictureCase
{
    const char* name;
    float leftGain, rightGain;
    // bin is where the energy is expected: bin 30 for mono, 45 for left only, 15 for right only.
    // Antiphase lands at 60 or 0, depending on which side is positive.
    int bin, otherBin; // out of phase, each polarity lands at one end
    float correlation, width, balanceDb;
};

void PrintTo (const PictureCase& c, std::ostream* out)
{
    *out << c.name;
}

class StereoPicture : public StereoFixture, public ::testing::WithParamInterface<PictureCase>
{
};

TEST_P (StereoPicture, placesTheSignalAndSmoothsTowardsItsFigures)
{
    const auto& c = GetParam();
    request();
    Signal s = stereoOf (sine (rate, 1, 1.9, 997.0, 0.3), c.leftGain, c.rightGain);
    feed (s);
    // 1.9 s is 91200 frames, about 47 publishes. With 35% smoothing, after 40 publishes the
    // figures are within 0.65^40 of their targets.
    EXPECT_GE (section.frame, 40);
    EXPECT_TRUE (loudestBin() == c.bin || loudestBin() == c.otherBin);
    // The end bins are summed only when they differ, so a single-bin case is not counted twice.
    const float inPlace = section.bins[c.bin] + (c.otherBin != c.bin ? section.bins[c.otherBin] : 0.0f);
    EXPECT_GT (section.bins[c.bin], 0.0f);
    EXPECT_NEAR (inPlace, binTotal(), 1e-6f); // nothing elsewhere
    EXPECT_NEAR (section.correlation, c.correlation, 1e-3f);
    EXPECT_NEAR (section.width, c.width, 1e-3f);
    EXPECT_NEAR (section.balanceDb, c.balanceDb, 1e-2f);
    EXPECT_GT (section.levelDb, -60.0f);
}

INSTANTIATE_TEST_SUITE_P (Signals, StereoPicture,
                          ::testing::Values (PictureCase { "mono", 1.0f, 1.0f, 30, 30, 1.0f, 0.0f, 0.0f },
                                             PictureCase { "leftOnly", 1.0f, 0.0f, 45, 45, 0.0f, 0.5f, -24.0f },
                                             PictureCase { "rightOnly", 0.0f, 1.0f, 15, 15, 0.0f, 0.5f, 24.0f },
                                             PictureCase { "antiphase", 1.0f, -1.0f, 60, 0, -1.0f, 1.0f, 0.0f }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (StereoFixture, antiphaseWithTheRightPositiveLandsInBinZero)
{
    request();
    Signal s = silence (rate, 2, 0.1);
    for (size_t i = 0; i < s.channels[0].size(); ++i)
    {
        s.channels[1][i] = 0.5f;
        // Left negative and right positive is the polarity that lands in bin 0.
        s.channels[0][i] = -0.5f;
    }
    feed (s);
    EXPECT_EQ (loudestBin(), 0);
}

TEST_F (StereoFixture, eachPublishMovesTheSmoothedValues35PercentOfTheWay)
{
    request();
    Signal mono = stereoOf (sine (rate, 1, 0.04, 1000.0, 0.3), 1.0f, 1.0f);
    feed (mono);
    // 0.04 s is 1920 frames, exactly one publish. Correlation moves from 0 towards 1 by 0.35, and
    // the second publish moves it to 0.35 + 0.65 × 0.35 = 0.5775.
    ASSERT_EQ (section.frame, 1);
    EXPECT_NEAR (section.correlation, 0.35f, 1e-5f);
    feed (mono);
    EXPECT_NEAR (section.correlation, 0.35f + 0.65f * 0.35f, 1e-5f);
}

TEST_F (StereoFixture, publishesEvery40MillisecondsForTwoSecondsPerRequest)
{
    EXPECT_EQ (analyser.publishInterval(), 1920);
    request();
    Signal s = stereoOf (programme (rate, 4.0, 4u), 1.0f, 0.5f);
    feed (s);
    // The starting packet is not counted: 2 s + 10 ms of audio, 1920 frames per publish.
    EXPECT_EQ (section.frame, (96000 + 480) / 1920);
    section.analysisRequest += 1;
    feed (s);
    // A new request after the first analysis ends starts another one of the same length, so the
    // publish count doubles to 100.
    EXPECT_EQ (section.frame, 2 * ((96000 + 480) / 1920));
}

TEST_F (StereoFixture, nothingIsAnalysedWithoutARequest)
{
    Signal s = stereoOf (programme (rate, 3.0, 4u), 1.0f, 1.0f);
    feed (s);
    EXPECT_EQ (section.frame, 0);
    EXPECT_EQ (section.levelDb, -100.0f);
}

TEST_F (StereoFixture, newRequestDuringAnAnalysisProlongsIt)
{
    request();
    Signal s = stereoOf (programme (rate, 1.5, 4u), 1.0f, 1.0f);
    feed (s);
    section.analysisRequest += 1;
    feed (s);
    // 1.5 s is 72000 frames. The request raised during the first analysis carries it through both
    // feeds, so 144000 frames give 75 publishes.
    EXPECT_EQ (section.frame, 2 * 72000 / 1920);
}

TEST_F (StereoFixture, silenceLeavesTheFiguresAndLetsTheBinsDecay)
{
    request();
    Signal tone = stereoOf (sine (rate, 1, 0.04, 1000.0, 0.3), 1.0f, 1.0f);
    feed (tone);
    const float held = section.bins[30];
    const float correlation = section.correlation;
    Signal quiet = silence (rate, 2, 0.08);
    feed (quiet);
    // 0.08 s of silence adds two publishes. Each multiplies the bins by 0.8, while correlation
    // holds its value and the level falls to -100.
    EXPECT_EQ (section.frame, 3);
    EXPECT_NEAR (section.bins[30], held * 0.8f * 0.8f, 1e-6f);
    EXPECT_EQ (section.correlation, correlation);
    EXPECT_EQ (section.levelDb, -100.0f);
}

TEST_F (StereoFixture, nonFiniteSamplesCountAsSilence)
{
    request();
    Signal bad = silence (rate, 2, 0.04);
    for (size_t i = 0; i < bad.channels[0].size(); ++i)
    {
        bad.channels[0][i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
        bad.channels[1][i] = -std::numeric_limits<float>::infinity();
    }
    feed (bad);
    ASSERT_EQ (section.frame, 1);
    EXPECT_EQ (section.levelDb, -100.0f);
    // Correlation is still at its initial 0, because nothing measurable was published.
    EXPECT_EQ (section.correlation, 0.0f);
    EXPECT_EQ (binTotal(), 0.0f);
}

TEST_F (StereoFixture, zeroFramesAndMissingChannelsAreIgnored)
{
    request();
    Signal s = silence (rate, 2, 0.01);
    // None of these calls may count towards the 1920 frames of a publish. The two 480-frame calls
    // carry a null channel.
    analyser.process (s.channels[0].data(), s.channels[1].data(), 0, section);
    analyser.process (s.channels[0].data(), nullptr, 480, section);
    analyser.process (nullptr, s.channels[1].data(), 480, section);
    EXPECT_EQ (section.frame, 0);
}

// At 192 kHz every third frame is analysed, also across one-frame packets:
// frames 0, 3, 6, ... are full scale and the others quiet, so the level is
// that of the analysed frames alone.
TEST (StereoFieldDecimation, everyThirdFrameAcrossOneFramePacketsAt192k)
{
    StereoFieldAnalyser analyser;
    analyser.prepare (192000.0);
    EXPECT_EQ (analyser.decimationStep(), 3);
    // 7680 frames are 40 ms at 192 kHz, the same publish period as 1920 at 48 kHz.
    EXPECT_EQ (analyser.publishInterval(), 7680);
    shared::StereoFieldSection section = freshSection();
    float quiet = 0.01f, loud = 0.5f;
    // This first call only records request 0. Setting the counter to 1 afterwards starts the
    // analysis.
    analyser.process (&quiet, &quiet, 1, section);
    section.analysisRequest = 1;
    for (int i = 0; i < 7680; ++i)
    {
        const float x = i % 3 == 0 ? loud : quiet;
        analyser.process (&x, &x, 1, section);
    }
    ASSERT_EQ (section.frame, 1);
    EXPECT_NEAR (section.levelDb, 20.0f * std::log10 (loud), 1e-4f);
}

TEST (StereoFieldDecimation, phaseCarriesOverPacketsOfAnyLength)
{
    StereoFieldAnalyser analyser;
    analyser.prepare (192000.0);
    shared::StereoFieldSection section = freshSection();
    float x = 0.0f;
    analyser.process (&x, &x, 1, section);
    section.analysisRequest = 1;
    Signal s = silence (192000.0, 2, 7680.0 / 192000.0);
    for (int i = 0; i < s.frames(); i += 3)
        s.channels[0][static_cast<size_t> (i)] = s.channels[1][static_cast<size_t> (i)] = 0.5f;
    // Packet lengths cycle from 1 to 7 frames, so packet starts fall at every phase of the step of
    // 3. The level reads 0.5 only if the step position carries across calls.
    for (int offset = 0, length = 1; offset < s.frames(); offset += length, length = length % 7 + 1)
    {
        const int frames = std::min (length, s.frames() - offset);
        analyser.process (s.channels[0].data() + offset, s.channels[1].data() + offset, frames, section);
    }
    ASSERT_EQ (section.frame, 1);
    EXPECT_NEAR (section.levelDb, 20.0f * std::log10 (0.5f), 1e-4f);
}

TEST (StereoFieldRates, rateThatIsNotPositiveCountsAs44100)
{
    StereoFieldAnalyser analyser;
    analyser.prepare (0.0);
    // 1764 frames are 40 ms at 44.1 kHz, and no decimation is used at that rate.
    EXPECT_EQ (analyser.publishInterval(), 1764);
    EXPECT_EQ (analyser.decimationStep(), 1);
}
} // namespace
} // namespace meter::testing
