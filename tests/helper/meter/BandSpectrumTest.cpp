/*
 * Checks the band spectrum of ReferenceMeter: generated signals go through processBlock as whole
 * frame-sized packets, and spectrumDb is read per band afterwards. The cases cover several things.
 * Tones must land in their own band at two rates. Narrow bands must read a single bin. The history
 * length must scale with the rate. The -80 dB floor and the gate must keep quiet frames out. Power
 * must be per channel. Recent frames must weigh more. resetSpectrum must start afresh. Frames must
 * be assembled the same way across packets of another size.
 */
#include "helper/meter/ReferenceMeter.h"
#include "tests/helper/meter/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace meter::testing
{
namespace
{
// Also the transform length: bin k lies at k * rate / frame Hz, as the bin-6 test relies on.
constexpr int frame = BandSpectrum::frameSize;

// Feeds consecutive frame-sized packets from the start; a tail shorter than one frame is never
// fed, so every call adds whole frames only.
void feedFrames (ReferenceMeter& meter, Signal& s)
{
    for (int offset = 0; offset + frame <= s.frames(); offset += frame)
    {
        PacketView view (s, offset, frame);
        meter.processBlock (view.get(), true);
    }
}

// The strict comparison keeps the lower band on a tie, so a flat spectrum reports band 0.
int loudestBand (const ReferenceMeter& meter)
{
    int best = 0;
    for (int band = 1; band < BandSpectrum::bandCount; ++band)
        if (meter.spectrumDb (band) > meter.spectrumDb (best))
            best = band;
    return best;
}

// Returns the geometric midpoint of band edges 20 * 1000^(b / bandCount) and 20 * 1000^((b + 1) /
// bandCount), bands stepping evenly on a log scale from 20 Hz to 20 kHz; for band 8, at 144-184
// Hz, that is about 163 Hz.
double bandCentreHz (int band)
{
    return 20.0 * std::pow (1000.0, (band + 0.5) / BandSpectrum::bandCount);
}

struct ToneCase
{
    double rate;
    int band;
};

// Lets gtest print a failing case's rate and band instead of raw bytes.
void PrintTo (const ToneCase& c, std::ostream* out)
{
    *out << "tone at " << c.rate << " Hz rate, band " << c.band;
}

class ToneBand : public ::testing::TestWithParam<ToneCase>
{
};

TEST_P (ToneBand, toneLandsInItsBand)
{
    const auto [rate, band] = GetParam();
    ReferenceMeter meter;
    meter.prepare (rate);
    Signal s = sine (rate, 2, 0.5, bandCentreHz (band), 0.3);
    feedFrames (meter, s);
    EXPECT_EQ (loudestBand (meter), band);
    // A band 14 away, wrapping past the last band, must sit more than 30 dB lower, so the tone's
    // energy stays near its own band.
    EXPECT_GT (meter.spectrumDb (band) - meter.spectrumDb ((band + 14) % BandSpectrum::bandCount), 30.0f);
}

INSTANTIATE_TEST_SUITE_P (Rates, ToneBand,
                          ::testing::Values (ToneCase { 44100.0, 12 }, ToneCase { 44100.0, 15 }, ToneCase { 44100.0, 25 },
                                             ToneCase { 48000.0, 12 }, ToneCase { 48000.0, 15 }, ToneCase { 48000.0, 25 }),
                          [] (const auto& info) {
                              // Test names may hold only letters, digits and underscores, so the
                              // rate is cast to int, giving names such as rate44100band12.
                              return "rate" + std::to_string (static_cast<int> (info.param.rate)) + "band" + std::to_string (info.param.band);
                          });

// Band 8 (144-184 Hz) is narrower than two bins at 48 kHz: it reads bin 6
// (141 Hz) alone, the bin at or below its lower edge. A tone on that bin
// shows the scale: the unscaled transform through a window normalised to a
// sum of 2048 gives amplitude * 1024 in its bin.
TEST (BandSpectrum, narrowBandReadsTheBinAtOrBelowItsLowerEdge)
{
    const double rate = 48000.0;
    ReferenceMeter meter;
    meter.prepare (rate);
    // Six bins' worth of frequency puts the tone exactly on the centre of bin 6.
    Signal s = sine (rate, 2, 0.5, 6.0 * rate / frame, 0.3);
    feedFrames (meter, s);
    EXPECT_EQ (loudestBand (meter), 8);
    // Every frame of a steady tone gives the same bin magnitude, so the averaged reading equals
    // that single-frame value, 0.3 * frame / 2, in dB.
    EXPECT_NEAR (meter.spectrumDb (8), 20.0 * std::log10 (0.3 * frame / 2), 0.01);
}

TEST (BandSpectrum, historyCoversAboutSevenSeconds)
{
    ReferenceMeter meter;
    meter.prepare (44100.0);
    // 164 / 151 is about 48000 / 44100, so the history length follows the rate to keep a fixed
    // duration rather than a fixed frame count.
    EXPECT_EQ (meter.spectrumHistorySize(), 151);
    meter.prepare (48000.0);
    EXPECT_EQ (meter.spectrumHistorySize(), 164);
}

TEST (BandSpectrum, readsTheFloorAfterPrepareAndSilenceNeverChangesIt)
{
    ReferenceMeter meter;
    // Before prepare the reading is 0, not the floor.
    EXPECT_EQ (meter.spectrumDb (0), 0.0f);
    meter.prepare (48000.0);
    Signal quiet = sine (48000.0, 2, 0.5, 1000.0, 0.0003); // under the -70 dBFS gate
    feedFrames (meter, quiet);
    // A frame under the gate adds nothing, so every band still sits at the -80 floor.
    for (int band = 0; band < BandSpectrum::bandCount; ++band)
        EXPECT_EQ (meter.spectrumDb (band), -80.0f);

    Signal tone = sine (48000.0, 2, 0.5, 1000.0, 0.3);
    feedFrames (meter, tone);
    std::vector<float> before;
    for (int band = 0; band < BandSpectrum::bandCount; ++band)
        before.push_back (meter.spectrumDb (band));
    // A second of silence, below the gate, must leave every band unchanged: gated frames neither
    // join the history nor push older frames out of it.
    Signal silent = silence (48000.0, 2, 1.0);
    feedFrames (meter, silent);
    for (int band = 0; band < BandSpectrum::bandCount; ++band)
        EXPECT_EQ (meter.spectrumDb (band), before[static_cast<size_t> (band)]);
}

TEST (BandSpectrum, powerIsPerChannel)
{
    const double rate = 48000.0;
    Signal stereo = sine (rate, 2, 0.5, 1000.0, 0.3);
    Signal mono = sine (rate, 1, 0.5, 1000.0, 0.3);
    Signal leftOnly = stereo;
    std::fill (leftOnly.channels[1].begin(), leftOnly.channels[1].end(), 0.0f);
    ReferenceMeter a, b, c;
    for (auto* meter : { &a, &b, &c })
        meter->prepare (rate);
    feedFrames (a, stereo);
    feedFrames (b, mono);
    feedFrames (c, leftOnly);
    // The same tone in one channel or in two gives the same reading, so band power is averaged
    // over channels rather than summed.
    EXPECT_NEAR (a.spectrumDb (15), b.spectrumDb (15), 1e-4f);
    // Zeroing one of two channels halves the mean power: 10 * log10(2) = 3.0103 dB.
    EXPECT_NEAR (a.spectrumDb (15) - c.spectrumDb (15), 3.0103f, 1e-3f);
}

TEST (BandSpectrum, narrowLowBandsRepeatTheirBin)
{
    ReferenceMeter meter;
    meter.prepare (44100.0);
    Signal noise = silence (44100.0, 2, 1.0);
    std::mt19937 random (5u);
    for (auto& channel : noise.channels)
        for (auto& x : channel)
            x = static_cast<float> (random()) / 4294967296.0f - 0.5f;
    feedFrames (meter, noise);
    // The noise must pass the gate, or every band would read the same floor and the comparisons
    // below would prove nothing.
    ASSERT_GT (meter.spectrumDb (0), -80.0f);
    // At 44.1 kHz bands 1 to 3 are narrower than a bin and read the same one, while bands 0 and 4
    // read other bins.
    EXPECT_EQ (meter.spectrumDb (1), meter.spectrumDb (2));
    EXPECT_EQ (meter.spectrumDb (2), meter.spectrumDb (3));
    EXPECT_NE (meter.spectrumDb (0), meter.spectrumDb (1));
    EXPECT_NE (meter.spectrumDb (3), meter.spectrumDb (4));
}

// A frame's band power scales with the square of its amplitude, so one frame
// read alone gives the power of both; their weighted mean follows from it.
TEST (BandSpectrum, newestFramesWeighMost)
{
    const double rate = 48000.0;
    ReferenceMeter meter;
    meter.prepare (rate);
    const int history = meter.spectrumHistorySize();
    // Exactly one frame long, so each feed adds a single frame.
    Signal soft = sine (rate, 2, static_cast<double> (frame) / rate, 1000.0, 0.05);
    Signal loud = soft;
    for (auto& channel : loud.channels)
        for (auto& x : channel)
            x *= 4.0f;

    feedFrames (meter, soft);
    // With one frame in the history, the reading is that frame's power; four times the amplitude
    // gives sixteen times the power.
    const double softPower = std::pow (10.0, meter.spectrumDb (15) / 10.0);
    const double loudPower = softPower * 16.0;

    feedFrames (meter, loud);
    // The newest frame weighs history and the one before it history - 1, divided by their weight
    // sum; at 48 kHz with history 164 this gives (164 * 16 + 163) / 327 = 8.52 times softPower,
    // about 9.3 dB above it.
    const double expected = (history * loudPower + (history - 1) * softPower) / (2.0 * history - 1.0);
    EXPECT_NEAR (meter.spectrumDb (15), 10.0 * std::log10 (expected), 1e-3);

    // After history more loud frames, every frame in the window is equal, so any weighting gives
    // loudPower.
    for (int i = 0; i < history; ++i)
        feedFrames (meter, loud);
    EXPECT_NEAR (meter.spectrumDb (15), 10.0 * std::log10 (loudPower), 1e-3); // the soft frame slid out
}

TEST (BandSpectrum, resetStartsTheAverageAfresh)
{
    const double rate = 48000.0;
    ReferenceMeter meter;
    meter.prepare (rate);
    Signal loud = sine (rate, 2, 1.0, 1000.0, 0.5);
    feedFrames (meter, loud);
    // Right after the reset the band reads the floor, and the soft frame that follows must read as
    // in a fresh meter, so the loud second leaves no trace.
    meter.resetSpectrum();
    EXPECT_EQ (meter.spectrumDb (15), -80.0f);
    Signal soft = sine (rate, 2, static_cast<double> (frame) / rate, 1000.0, 0.05);
    feedFrames (meter, soft);
    ReferenceMeter fresh;
    fresh.prepare (rate);
    feedFrames (fresh, soft);
    EXPECT_NEAR (meter.spectrumDb (15), fresh.spectrumDb (15), 1e-4f);
}

TEST (BandSpectrum, framesSpanPackets)
{
    const double rate = 48000.0;
    Signal tone = sine (rate, 2, 4.0 * frame / rate, 1000.0, 0.3);
    ReferenceMeter whole, pieces;
    whole.prepare (rate);
    pieces.prepare (rate);
    feedFrames (whole, tone);
    // Packets of 441 frames do not divide the frame, so frames must be assembled across packet
    // edges; stopping at 4 * frame keeps every packet inside the tone.
    for (int offset = 0; offset + 441 <= 4 * frame; offset += 441)
    {
        PacketView view (tone, offset, 441);
        pieces.processBlock (view.get(), true);
    }
    // The final short packet holds the remaining (4 * frame) % 441 frames and completes the fourth
    // frame, after which both meters must match bit for bit.
    PacketView rest (tone, 4 * frame - (4 * frame) % 441, (4 * frame) % 441);
    pieces.processBlock (rest.get(), true);
    for (int band = 0; band < BandSpectrum::bandCount; ++band)
        EXPECT_EQ (whole.spectrumDb (band), pieces.spectrumDb (band)) << band;
}
} // namespace
} // namespace meter::testing
