/*
 * Holds the seven preview controls and applies page requests to them. Each control clamps and, for
 * ranges starting at zero or above, rounds a value before storing it atomically.
 * applyPreviewControl admits only a fixed list of names, refuses non-finite or out-of-float-range
 * values and unsupported sample rates, turns a loudness target into a normalisation gain, and then
 * hands the value to the caller's setter.
 */
#include "plugin/preview/PreviewControls.h"

#include "plugin/preview/PreviewSettings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

PreviewControl::PreviewControl (const char* nameToUse, float minToUse, float maxToUse, float defaultToUse) noexcept
    : name (nameToUse), min (minToUse), max (maxToUse), defaultValue (defaultToUse), value (defaultToUse)
{
}

void PreviewControl::setValue (float x) noexcept
{
    if (! std::isfinite (x))
        x = defaultValue;
    x = std::clamp (x, min, max);
    // Whole steps for switches and choices: 2.6 becomes 3, while normaliseDb, with a minimum of
    // -36, keeps -3.4.
    if (min >= 0.0f)
        x = std::round (x);
    value.store (x);
}

PreviewControls::PreviewControls() noexcept
    : rows { { { "previewEnabled", 0.0f, 1.0f, 0.0f },
               { "previewOriginal", 0.0f, 1.0f, 0.0f },
               { "previewMatch", 0.0f, 1.0f, 1.0f },
               { "previewQuality", 0.0f, 3.0f, 2.0f },
               { "previewPreset", 0.0f, 10.0f, 6.0f },
               { "previewNormaliseDb", -36.0f, 0.0f, 0.0f },
               { "previewTarget", 0.0f, 2.0f, 0.0f } } }
{
}

PreviewControl* PreviewControls::find (const juce::String& name) noexcept
{
    for (auto& row : rows)
        if (name == row.name)
            return &row;
    return nullptr;
}

namespace
{
bool isSettableByName (const juce::String& name)
{
    // previewNormaliseDb is absent, so a page can change it only through previewTarget.
    static const char* const settable[] = { "previewEnabled", "previewOriginal", "previewMatch", "previewQuality", "previewTarget", "previewPreset" };
    return std::any_of (std::begin (settable), std::end (settable), [&] (const char* candidate) { return name == candidate; });
}

// 0 clears the normalisation; 1 and 2 aim at -14 and -16 LUFS from the A
// loudness. Returns a refusal text, empty when applied.
juce::String applyTarget (PreviewControls& controls, float x, double aIntegratedLufs)
{
    // Fractions truncate and out-of-range values clamp: 1.9 picks 1, 5 picks 2.
    const int target = (int) std::clamp (std::trunc (x), 0.0f, 2.0f);
    auto& normaliseDb = controls[PreviewControlId::normaliseDb];

    if (target == 0)
    {
        normaliseDb.setValue (0.0f);
        return {};
    }

    // Minus infinity becomes -70 and is then refused; a NaN stays NaN and fails the finite check.
    const double loudness = std::max (aIntegratedLufs, -70.0);
    if (! std::isfinite (loudness) || loudness < -60.0)
        return "Play your mix first so its loudness can be measured.";

    const double aim = target == 1 ? -14.0 : -16.0;
    // A mix at -8 LUFS aimed at -14 gets -6 dB; a mix quieter than the aim, such as -20, gets 0,
    // as the gain is never raised above 0.
    normaliseDb.setValue ((float) std::clamp (aim - loudness, -36.0, 0.0));
    return {};
}
} // namespace

juce::String applyPreviewControl (PreviewControls& controls,
                                  const juce::String& name,
                                  const juce::var& value,
                                  double sampleRate,
                                  double aIntegratedLufs,
                                  const std::function<void (const juce::String&, float)>& setControlValue)
{
    if (! isSettableByName (name))
        return "Unknown preview control.";

    // A double beyond the float range has no float value: refused like a NaN.
    const auto wide = (double) value;
    if (! std::isfinite (wide) || std::abs (wide) > (double) std::numeric_limits<float>::max())
        return "Invalid preview value.";
    const auto x = (float) wide;

    if (! isPreviewSampleRateSupported (sampleRate))
        return "Streaming preview supports 44.1, 48, 88.2 or 96 kHz.";

    if (name == "previewTarget")
    {
        const auto refusal = applyTarget (controls, x, aIntegratedLufs);
        if (refusal.isNotEmpty())
            return refusal;
    }

    // For previewTarget this runs after normaliseDb was set directly on the controls.
    setControlValue (name, x);
    return {};
}
