// Our meter against libebur128 and the EBU test signals: both are fed the same
// 10 ms packets, and readings are compared at every 100 ms boundary.
#include "helper/meter/ReferenceMeter.h"
#include "tests/helper/meter/Ebur128Reference.h"
#include "tests/helper/meter/MeasurementBlocks.h"
#include "tests/helper/meter/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace meter::testing
{
namespace
{
constexpr int exactMode = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA;
constexpr int histogramMode = exactMode | EBUR128_MODE_HISTOGRAM;

struct Agreement
{
    double worstMomentary = 0.0;
    double worstShortTerm = 0.0;
    int momentaryCompared = 0;
    int shortTermCompared = 0;
    float momentary = 0.0f, shortTerm = 0.0f, integrated = 0.0f, range = 0.0f;
    double referenceIntegrated = 0.0, referenceRange = 0.0; // libebur128, histogram mode
    double exactIntegrated = 0.0;                             // libebur128, every window kept
    std::vector<double> referenceShortTermEverySecond;        // from 3 s on
};

// Runs the measurement meter and libebur128 side by side over the signal.
Agreement compareWithReference (Signal& s)
{
    ReferenceMeter meter;
    meter.prepareForMeasurement (s.sampleRate);
    shared::MeasurementBlock block = initialMeasurementBlock();
    const auto channels = static_cast<unsigned> (s.channelCount());
    const auto rate = static_cast<unsigned long> (s.sampleRate);
    Ebur128Reference reference (channels, rate, histogramMode);
    Ebur128Reference exact (channels, rate, exactMode);

    Agreement result;
    const int packet = static_cast<int> (s.sampleRate / 100);
    const int framesPerBlock = meter.blockSize();
    for (int offset = 0; offset + packet <= s.frames(); offset += packet)
    {
        PacketView view (s, offset, packet);
        meter.updateMeasurement (view.get(), block, true, 0.0f, 0);
        const auto interleaved = interleave (s, offset, packet);
        reference.add (interleaved, static_cast<size_t> (packet));
        exact.add (interleaved, static_cast<size_t> (packet));
        const int fed = offset + packet;
        if (fed % framesPerBlock != 0)
            continue;
        if (fed % (10 * framesPerBlock) == 0 && fed >= 30 * framesPerBlock)
            result.referenceShortTermEverySecond.push_back (reference.shortTerm());
        // Below -70 LUFS the readings are floors, not measurements.
        if (meter.momentaryLufs() > -70.0f)
        {
            result.worstMomentary = std::max (result.worstMomentary, std::fabs (meter.momentaryLufs() - reference.momentary()));
            ++result.momentaryCompared;
        }
        if (meter.shortTermLufs() > -70.0f)
        {
            result.worstShortTerm = std::max (result.worstShortTerm, std::fabs (meter.shortTermLufs() - reference.shortTerm()));
            ++result.shortTermCompared;
        }
    }
    result.momentary = meter.momentaryLufs();
    result.shortTerm = meter.shortTermLufs();
    result.integrated = block.integrated;
    result.range = block.range;
    result.referenceIntegrated = reference.integrated();
    result.referenceRange = reference.range();
    result.exactIntegrated = exact.integrated();
    return result;
}

// Tech 3342 on a list of short-term values: absolute gate -70, relative gate
// 20 LU under their energy mean, 95th minus 10th nearest-rank percentile.
double nearestRankRange (const std::vector<double>& shortTerm)
{
    double energy = 0.0;
    int count = 0;
    for (double value : shortTerm)
        if (value > -70.0)
        {
            energy += std::pow (10.0, value / 10.0);
            ++count;
        }
    const double relativeGate = 10.0 * std::log10 (energy / count) - 20.0;
    std::vector<double> gated;
    for (double value : shortTerm)
        if (value > -70.0 && value > relativeGate)
            gated.push_back (value);
    std::sort (gated.begin(), gated.end());
    auto percentile = [&gated] (double p) {
        const auto rank = std::max<size_t> (1, static_cast<size_t> (std::ceil (static_cast<double> (gated.size()) * p)));
        return gated[rank - 1];
    };
    return percentile (0.95) - percentile (0.10);
}

// A numbered case of an EBU test-signal document: tone steps and the
// reading they must give (LUFS for loudness, LU for loudness range).
struct EbuCase
{
    int number;
    std::vector<ToneStep> steps;
    double expected;
};

void PrintTo (const EbuCase& c, std::ostream* out)
{
    *out << "case " << c.number;
}

// Names a case of an EBU document by its number.
template <typename Case>
std::string caseName (const ::testing::TestParamInfo<Case>& info)
{
    return "case" + std::to_string (info.param.number);
}

class EbuLoudnessCase : public ::testing::TestWithParam<EbuCase>
{
};

TEST_P (EbuLoudnessCase, integratedMatchesTheExpectedValueAndLibebur128)
{
    const auto& c = GetParam();
    Signal s = toneSteps (48000.0, c.steps);
    const Agreement a = compareWithReference (s);

    EXPECT_NEAR (a.integrated, c.expected, 0.1);
    // Our bins keep their windows' exact energies, so on tones we match
    // libebur128's exact mode; its histogram mode reads bin centres, up to
    // half a 0.1 dB bin away.
    EXPECT_NEAR (a.integrated, a.exactIntegrated, 0.005);
    EXPECT_NEAR (a.integrated, a.referenceIntegrated, 0.05);
    EXPECT_GT (a.momentaryCompared, 100);
    EXPECT_LT (a.worstMomentary, 0.02);
    EXPECT_LT (a.worstShortTerm, 0.02);
    RecordProperty ("integratedDifference", std::to_string (a.integrated - a.referenceIntegrated));
    RecordProperty ("integratedDifferenceExact", std::to_string (a.integrated - a.exactIntegrated));
    RecordProperty ("worstMomentary", std::to_string (a.worstMomentary));
}

INSTANTIATE_TEST_SUITE_P (Tech3341, EbuLoudnessCase,
                          ::testing::Values (EbuCase { 1, { { -23.0, 20.0 } }, -23.0 },
                                             EbuCase { 2, { { -33.0, 20.0 } }, -33.0 },
                                             EbuCase { 3, { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } }, -23.0 },
                                             EbuCase { 4, { { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } }, -23.0 },
                                             EbuCase { 5, { { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } }, -23.0 }),
                          caseName<EbuCase>);

TEST (EbuLoudness, steadyToneReadsItsLevelMomentaryShortTermAndIntegrated)
{
    Signal s = toneSteps (48000.0, { { -23.0, 20.0 } });
    const Agreement a = compareWithReference (s);
    EXPECT_NEAR (a.momentary, -23.0, 0.1);
    EXPECT_NEAR (a.shortTerm, -23.0, 0.1);
    EXPECT_NEAR (a.integrated, -23.0, 0.1);
}

class EbuRangeCase : public ::testing::TestWithParam<EbuCase>
{
};

// Our range samples the short-term loudness once per second into 0.1 dB bins
// and reads the percentiles at bin values; libebur128 bins differently, so
// the two may differ by a bin or two on top of the EBU tolerance of 1 LU.
TEST_P (EbuRangeCase, rangeMatchesTheExpectedValueAndLibebur128)
{
    const auto& c = GetParam();
    Signal s = toneSteps (48000.0, c.steps);
    const Agreement a = compareWithReference (s);
    EXPECT_NEAR (a.range, c.expected, 1.0);
    EXPECT_NEAR (a.range, a.referenceRange, 0.2);
    RecordProperty ("rangeDifference", std::to_string (a.range - a.referenceRange));
}

INSTANTIATE_TEST_SUITE_P (Tech3342, EbuRangeCase,
                          ::testing::Values (EbuCase { 1, { { -20.0, 20.0 }, { -30.0, 20.0 } }, 10.0 },
                                             EbuCase { 2, { { -20.0, 20.0 }, { -15.0, 20.0 } }, 5.0 },
                                             EbuCase { 3, { { -40.0, 20.0 }, { -20.0, 20.0 } }, 20.0 },
                                             EbuCase { 4, { { -50.0, 20.0 }, { -35.0, 20.0 }, { -20.0, 20.0 }, { -35.0, 20.0 }, { -50.0, 20.0 } }, 15.0 }),
                          caseName<EbuCase>);

class ProgrammeMaterial : public ::testing::TestWithParam<uint32_t>
{
};

// Random programme: momentary and short-term use the same filters and
// windows as libebur128, so they agree to within rounding of single-precision
// readings. Integrated loudness differs by the histograms: ours keeps each
// bin's exact energy, libebur128's histogram mode uses the bin centre.
TEST_P (ProgrammeMaterial, agreesWithLibebur128)
{
    Signal s = programme (48000.0, 90.0, GetParam());
    const Agreement a = compareWithReference (s);
    EXPECT_GT (a.momentaryCompared, 500);
    EXPECT_GT (a.shortTermCompared, 500);
    EXPECT_LT (a.worstMomentary, 0.01);
    EXPECT_LT (a.worstShortTerm, 0.01);
    EXPECT_NEAR (a.integrated, a.referenceIntegrated, 0.05);
    EXPECT_NEAR (a.integrated, a.exactIntegrated, 0.05);
    // The range reads the nearest-rank percentiles (the first value at or above
    // ceil(N p) of the N gated values) where libebur128 rounds (N - 1) p; on
    // sparse programme the two ranks may pick neighbouring values a whole LU
    // apart. With libebur128's own once-a-second short-term values ranked our
    // way, the two agree within the 0.1 dB bins.
    EXPECT_NEAR (a.range, a.referenceRange, 1.0);
    EXPECT_NEAR (a.range, nearestRankRange (a.referenceShortTermEverySecond), 0.1);
    RecordProperty ("worstMomentary", std::to_string (a.worstMomentary));
    RecordProperty ("worstShortTerm", std::to_string (a.worstShortTerm));
    RecordProperty ("integratedDifference", std::to_string (a.integrated - a.referenceIntegrated));
    RecordProperty ("rangeDifference", std::to_string (a.range - a.referenceRange));
}

INSTANTIATE_TEST_SUITE_P (Seeds, ProgrammeMaterial, ::testing::Values (1u, 2u, 3u));

TEST (ProgrammeMaterialAt44100, agreesWithLibebur128)
{
    Signal s = programme (44100.0, 60.0, 7u);
    const Agreement a = compareWithReference (s);
    EXPECT_LT (a.worstMomentary, 0.01);
    EXPECT_LT (a.worstShortTerm, 0.01);
    EXPECT_NEAR (a.integrated, a.referenceIntegrated, 0.05);
}

struct TruePeakCase
{
    int number;
    double frequencyFraction; // of the sample rate
    double phaseDegrees;
    double amplitude;
    double expectedDbtp;
};

void PrintTo (const TruePeakCase& c, std::ostream* out)
{
    *out << "Tech 3341 case " << c.number;
}

class EbuTruePeakCase : public ::testing::TestWithParam<TruePeakCase>
{
};

// The tone starts with a fade-in, so the interpolator never sees a step; the
// largest packet true peak after the fade is the reading.
TEST_P (EbuTruePeakCase, readsTheExpectedTruePeak)
{
    const auto& c = GetParam();
    const double rate = 48000.0;
    Signal s = sine (rate, 2, 3.0, rate * c.frequencyFraction, c.amplitude, c.phaseDegrees * M_PI / 180.0);
    fadeIn (s, 1.0);

    ReferenceMeter meter;
    meter.prepare (rate);
    float largest = 0.0f;
    const int packet = 480;
    for (int offset = 0; offset + packet <= s.frames(); offset += packet)
    {
        PacketView view (s, offset, packet);
        meter.processBlock (view.get(), false);
        if (offset >= static_cast<int> (rate * 1.1))
            largest = std::max (largest, meter.packetTruePeak());
    }
    const double dbtp = 20.0 * std::log10 (largest);
    EXPECT_LE (dbtp, c.expectedDbtp + 0.2);
    EXPECT_GE (dbtp, c.expectedDbtp - 0.4);
    RecordProperty ("dbtp", std::to_string (dbtp));
}

INSTANTIATE_TEST_SUITE_P (Tech3341, EbuTruePeakCase,
                          ::testing::Values (TruePeakCase { 15, 0.25, 0.0, 0.5, -6.0 },
                                             TruePeakCase { 16, 0.25, 45.0, 0.5, -6.0 },
                                             TruePeakCase { 17, 1.0 / 6.0, 60.0, 0.5, -6.0 },
                                             TruePeakCase { 18, 0.125, 67.5, 0.5, -6.0 },
                                             TruePeakCase { 19, 0.25, 45.0, 1.41421356, 3.0 }),
                          caseName<TruePeakCase>);
} // namespace
} // namespace meter::testing
