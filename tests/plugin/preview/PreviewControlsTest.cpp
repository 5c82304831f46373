/*
 * Checks the preview's parameter rows (names, order, ranges, defaults, and how setValue clamps and
 * rounds), the refusal messages and setter traffic of applyPreviewControl, how a loudness target
 * sets the normalisation, the preset table and index, the fields of the status object, and the
 * rate, delay and decibel helpers. The fixture sends values through applyPreviewControl with a
 * setter that both records each call and writes the row, so a test can check what was sent and the
 * value that was stored.
 */
#include "plugin/preview/PreviewControls.h"
#include "plugin/preview/PreviewPresets.h"
#include "plugin/preview/PreviewStatus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace
{
// Records what reaches the processor's setter.
struct ControlsFixture : ::testing::Test
{
    PreviewControls controls;
    std::vector<std::pair<juce::String, float>> applied;

    // The returned text is the refusal message and is empty on success. The lambda stands in for
    // the processor's parameter setter: it logs the converted value, then applies it through the
    // row so that clamping and rounding take effect.
    juce::String set (const juce::String& name, const juce::var& value, double rate = 48000.0, double aLufs = -20.0)
    {
        return applyPreviewControl (controls, name, value, rate, aLufs, [this] (const juce::String& n, float x) {
            applied.emplace_back (n, x);
            // Only names that find resolves are written to a row; every call is still recorded.
            if (auto* row = controls.find (n))
                row->setValue (x);
        });
    }

    float value (PreviewControlId id) const { return controls[id].get(); }
};

const float notANumber = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();
} // namespace

TEST (PreviewControl, TheSevenRowsInOrderWithTheirRangesAndDefaults)
{
    PreviewControls controls;
    struct Row
    {
        const char* name;
        float min, max, defaultValue;
    };
    // The expected rows are listed in iteration order, so a reordering of the controls fails the
    // test even if every row is still present.
    const Row expected[] = {
        { "previewEnabled", 0, 1, 0 },   { "previewOriginal", 0, 1, 0 }, { "previewMatch", 0, 1, 1 },       { "previewQuality", 0, 3, 2 },
        { "previewPreset", 0, 10, 6 },   { "previewNormaliseDb", -36, 0, 0 }, { "previewTarget", 0, 2, 0 },
    };
    std::size_t i = 0;
    for (const auto& row : controls)
    {
        EXPECT_STREQ (row.name, expected[i].name);
        EXPECT_EQ (row.min, expected[i].min);
        EXPECT_EQ (row.max, expected[i].max);
        EXPECT_EQ (row.defaultValue, expected[i].defaultValue);
        EXPECT_EQ (row.get(), expected[i].defaultValue);
        ++i;
    }
    EXPECT_EQ (i, 7u);
}

TEST (PreviewControl, SetValueReplacesNonFiniteClampsAndRounds)
{
    PreviewControls controls;
    auto& preset = controls[PreviewControlId::preset];
    auto& normalise = controls[PreviewControlId::normaliseDb];
    // Preset's range starts at 0 and its values round to the nearest step: 6.6 gives 7, 3.4 gives
    // 3 and 2.5 gives 3. Values clamp to 0..10, and NaN or either infinity falls back to the
    // default 6.
    const std::pair<float, float> presetCases[] = { { 6.6f, 7 }, { 12.7f, 10 }, { -1, 0 }, { 3.4f, 3 }, { 2.5f, 3 }, { notANumber, 6 }, { infinity, 6 }, { -infinity, 6 } };
    for (const auto& [in, out] : presetCases)
    {
        preset.setValue (in);
        EXPECT_EQ (preset.get(), out) << in;
    }
    // A negative minimum keeps fractions.
    const std::pair<float, float> normaliseCases[] = { { -7.6f, -7.6f }, { -50, -36 }, { 3, 0 }, { notANumber, 0 } };
    for (const auto& [in, out] : normaliseCases)
    {
        normalise.setValue (in);
        EXPECT_EQ (normalise.get(), out) << in;
    }
}

// Names must match exactly, including case and trailing spaces.
TEST (PreviewControl, FindMatchesNamesExactly)
{
    PreviewControls controls;
    EXPECT_EQ (controls.find ("previewTarget"), &controls[PreviewControlId::target]);
    EXPECT_EQ (controls.find ("previewtarget"), nullptr);
    EXPECT_EQ (controls.find ("previewTarget "), nullptr);
}

TEST_F (ControlsFixture, EverySettersRefusalText)
{
    struct Case
    {
        juce::String name;
        juce::var value;
        double rate, lufs;
        juce::String message;
    };
    // previewNormaliseDb is a real row, yet it cannot be set by name here. 1e300 does not fit in a
    // float, so it is refused like NaN and infinity. An unsupported rate refuses even a disabling
    // write, and 44100.5 is not treated as 44.1 kHz. A target needs a measured loudness: -65 LUFS,
    // NaN and minus infinity are all refused.
    const Case cases[] = {
        { "previewNormaliseDb", -6.0, 48000, -20, "Unknown preview control." },
        { "previewBogus", 1.0, 48000, -20, "Unknown preview control." },
        { "PreviewEnabled", 1.0, 48000, -20, "Unknown preview control." },
        { "previewEnabled", (double) notANumber, 48000, -20, "Invalid preview value." },
        { "previewPreset", (double) infinity, 48000, -20, "Invalid preview value." },
        { "previewPreset", 1e300, 48000, -20, "Invalid preview value." },
        { "previewEnabled", 0.0, 32000, -20, "Streaming preview supports 44.1, 48, 88.2 or 96 kHz." },
        { "previewQuality", 1.0, 44100.5, -20, "Streaming preview supports 44.1, 48, 88.2 or 96 kHz." },
        { "previewTarget", 2.0, 48000, -65, "Play your mix first so its loudness can be measured." },
        { "previewTarget", 1.0, 48000, std::numeric_limits<double>::quiet_NaN(), "Play your mix first so its loudness can be measured." },
        { "previewTarget", 1.0, 48000, -std::numeric_limits<double>::infinity(), "Play your mix first so its loudness can be measured." },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (set (c.name, c.value, c.rate, c.lufs), c.message) << c.name;
    }
    // A refusal must never reach the setter and must leave every row at its default.
    EXPECT_TRUE (applied.empty());
    for (const auto& row : controls)
        EXPECT_EQ (row.get(), row.defaultValue) << row.name;
}

TEST_F (ControlsFixture, ValuesGoThroughVarConversionAndTheSetter)
{
    // The setter receives the value as converted from the var, before the row rounds it: 6.6 is
    // recorded, but the row holds 7. Booleans and the string "1" convert to 0 or 1. That makes six
    // calls and six records, the fourth being enabled = true.
    EXPECT_EQ (set ("previewPreset", 6.6), "");
    EXPECT_EQ (value (PreviewControlId::preset), 7.0f);
    EXPECT_EQ (set ("previewPreset", 12), "");
    EXPECT_EQ (value (PreviewControlId::preset), 10.0f);
    EXPECT_EQ (set ("previewPreset", -1), "");
    EXPECT_EQ (value (PreviewControlId::preset), 0.0f);
    EXPECT_EQ (set ("previewEnabled", true), "");
    EXPECT_EQ (value (PreviewControlId::enabled), 1.0f);
    EXPECT_EQ (set ("previewEnabled", false), "");
    EXPECT_EQ (set ("previewEnabled", "1"), "");
    EXPECT_EQ (value (PreviewControlId::enabled), 1.0f);
    ASSERT_EQ (applied.size(), 6u);
    EXPECT_EQ (applied[0], (std::pair<juce::String, float> ("previewPreset", 6.6f)));
    EXPECT_EQ (applied[3], (std::pair<juce::String, float> ("previewEnabled", 1.0f)));
}

TEST_F (ControlsFixture, TheTargetSetsTheNormalisationFromTheMixLoudness)
{
    struct Case
    {
        float target;
        double lufs;
        float normaliseDb;
    };
    // The normalisation can only lower the level: results above 0 dB clamp to 0 (target 1 at -20
    // LUFS), and results below the row's floor clamp to -36 (target 2 at +30 LUFS). A loudness of
    // -60 still counts as measured here, while -65 was refused above.
    const Case cases[] = {
        { 1, -20, 0 }, { 1, -10, -4 }, { 1, -50, 0 }, { 1, -59, 0 }, { 2, -5, -11 }, { 2, 30, -36 }, { 1, -60, 0 },
    };
    for (const auto& c : cases)
    {
        // Normalisation is preset to -20 before each case, so a computed 0 dB shows up as a real
        // overwrite rather than the default left in place.
        controls[PreviewControlId::normaliseDb].setValue (-20.0f);
        EXPECT_EQ (set ("previewTarget", c.target, 96000, c.lufs), "");
        EXPECT_FLOAT_EQ (value (PreviewControlId::normaliseDb), c.normaliseDb) << c.target << " at " << c.lufs;
        EXPECT_EQ (value (PreviewControlId::target), c.target);
    }
}

TEST_F (ControlsFixture, ATargetBelowOneClearsTheNormalisationButRoundsItself)
{
    // The raw 0.7 is below 1, so no loudness is needed (-200 would otherwise be refused) and the
    // normalisation is reset to 0. The stored target still rounds to 1.
    controls[PreviewControlId::normaliseDb].setValue (-9.0f);
    EXPECT_EQ (set ("previewTarget", 0.7, 48000, -200), "");
    EXPECT_EQ (value (PreviewControlId::normaliseDb), 0.0f);
    EXPECT_EQ (value (PreviewControlId::target), 1.0f);
}

TEST (PreviewPresets, TheElevenRows)
{
    ASSERT_EQ (previewPresets.size(), 11u);
    // Only the last preset, index 10, is lossless.
    const int codecs[] = { 0, 0, 0, 0, 3, 3, 3, 4, 4, 4, 3 };
    const int bitrates[] = { 96000, 128000, 160000, 192000, 48000, 64000, 128000, 96000, 160000, 320000, 128000 };
    for (std::size_t i = 0; i < 11; ++i)
    {
        EXPECT_EQ (previewPresets[i].codec, codecs[i]) << i;
        EXPECT_EQ (previewPresets[i].bitrate, bitrates[i]) << i;
        EXPECT_EQ (previewPresets[i].lossless, i == 10) << i;
    }
    EXPECT_STREQ (previewPresets[0].name, "Balanced - Low");
    EXPECT_STREQ (previewPresets[7].detail, "Vorbis, nominal 96 kbps. Local codec preview; service encoders and settings can differ.");
    EXPECT_STREQ (previewPresets[10].detail, "Uncompressed original at the session resolution, with the same monitoring delay.");
    EXPECT_STREQ (previewPresets[3].detail, "Windows AAC-LC, 192 kbps. Local encode/decode preview; no service loudness reduction.");
    EXPECT_STREQ (previewPresets[4].detail, "Opus, target 48 kbps. Local codec preview, not an AAC or service-specific preset.");
}

// Unlike setValue, the index truncates: 6.9 gives 6, not 7. It also clamps to 0..10, even for
// 1e30.
TEST (PreviewPresets, TheIndexTruncatesAndClamps)
{
    EXPECT_EQ (previewPresetIndex (6.9f), 6);
    EXPECT_EQ (previewPresetIndex (-0.5f), 0);
    EXPECT_EQ (previewPresetIndex (10.9f), 10);
    EXPECT_EQ (previewPresetIndex (1e30f), 10);
}

TEST (PreviewStatus, FieldsInOrderFromTheControlsAndTheRunner)
{
    PreviewControls controls;
    controls[PreviewControlId::enabled].setValue (1);
    controls[PreviewControlId::quality].setValue (3);
    controls[PreviewControlId::preset].setValue (7);
    controls[PreviewControlId::target].setValue (2);
    // The preview's status fields are set directly, so the status reflects them without any audio
    // being processed.
    StreamingPreview preview (nullptr);
    preview.error = (int32_t) 0x80004005u;
    preview.underruns = 4;
    preview.peakDb = -12.5f;
    preview.cpu = 3.25f;
    preview.ready = true;

    const auto status = makePreviewStatus (controls, preview, 88200.0);
    auto* object = status.getDynamicObject();
    ASSERT_NE (object, nullptr);

    // All 17 keys must appear in exactly this order.
    const char* keys[] = { "supported", "enabled", "original", "match", "quality", "preset", "presetDetail", "normalisationMeasured", "target",
                           "normaliseDb", "ready", "error", "underruns", "peakDb", "matchDb", "cpu", "latencyMs" };
    const auto& properties = object->getProperties();
    ASSERT_EQ (properties.size(), 17);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ (properties.getName (i).toString(), juce::String (keys[i]));

    EXPECT_TRUE (status["supported"].isBool());
    EXPECT_TRUE ((bool) status["supported"]);
    EXPECT_TRUE ((bool) status["enabled"]);
    EXPECT_FALSE ((bool) status["original"]);
    EXPECT_TRUE ((bool) status["match"]);
    EXPECT_TRUE (status["quality"].isInt());
    EXPECT_EQ ((int) status["quality"], 3);
    EXPECT_EQ ((int) status["preset"], 7);
    EXPECT_EQ (status["presetDetail"].toString(), "Vorbis, nominal 96 kbps. Local codec preview; service encoders and settings can differ.");
    EXPECT_FALSE ((bool) status["normalisationMeasured"]);
    EXPECT_EQ ((int) status["target"], 2);
    // The value types matter as well as the values: quality is an int, while normaliseDb is a
    // double.
    EXPECT_TRUE (status["normaliseDb"].isDouble());
    EXPECT_TRUE ((bool) status["ready"]);
    EXPECT_EQ ((int) status["error"], (int32_t) 0x80004005u);
    EXPECT_EQ ((int) status["underruns"], 4);
    EXPECT_EQ ((double) status["peakDb"], -12.5);
    EXPECT_EQ ((double) status["matchDb"], 0.0);
    EXPECT_EQ ((double) status["cpu"], 3.25);
    // At 88.2 kHz the monitoring delay is 24576 frames, which reports as about 278.6 ms.
    EXPECT_NEAR ((double) status["latencyMs"], 24576.0 / 88200.0 * 1000.0, 1e-9);
}

TEST (PreviewStatus, LatencyIsReportedAtAnyRate)
{
    PreviewControls controls;
    StreamingPreview preview (nullptr);
    const auto at32k = makePreviewStatus (controls, preview, 32000.0);
    // An unsupported rate still reports a latency: 12288 frames at 32 kHz is 384 ms. A rate of 0
    // reports 0 ms instead of dividing by zero.
    EXPECT_FALSE ((bool) at32k["supported"]);
    EXPECT_DOUBLE_EQ ((double) at32k["latencyMs"], 384.0);
    EXPECT_EQ ((int) at32k["preset"], 6);
    EXPECT_EQ ((double) makePreviewStatus (controls, preview, 0.0)["latencyMs"], 0.0);
}

TEST (PreviewStatus, TheErrorResultCarriesOnlyTheMessage)
{
    const auto result = previewErrorResult ("Invalid preview value.");
    ASSERT_NE (result.getDynamicObject(), nullptr);
    EXPECT_EQ (result.getDynamicObject()->getProperties().size(), 1);
    EXPECT_EQ (result["message"].toString(), "Invalid preview value.");
}

TEST (PreviewSettings, RatesDelaysAndDecibels)
{
    // Only the exact rates are supported: 44100.5, 0 and negative rates fail.
    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0 })
        EXPECT_TRUE (isPreviewSampleRateSupported (rate)) << rate;
    for (double rate : { 44100.5, 32000.0, 192000.0, 0.0, -48000.0 })
        EXPECT_FALSE (isPreviewSampleRateSupported (rate)) << rate;
    // 12288 frames at 44.1 and 48 kHz, and 24576 at 88.2 kHz; 48000.5 already takes the larger
    // delay.
    EXPECT_EQ (previewMonitoringDelayFrames (48000.0), 12288);
    EXPECT_EQ (previewMonitoringDelayFrames (48000.5), 24576);
    EXPECT_EQ (previewMonitoringDelayFrames (44100.0), 12288);
    EXPECT_EQ (previewMonitoringDelayFrames (88200.0), 24576);
    // 20·log10(0.5) ≈ -6.0206 dB; zero and negative gains floor at -100 dB instead of producing
    // minus infinity or NaN.
    EXPECT_FLOAT_EQ (gainToDb (0.5f), -6.0206f);
    EXPECT_EQ (gainToDb (0.0f), -100.0f);
    EXPECT_EQ (gainToDb (-1.0f), -100.0f);
}
