#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>

// One named preview control, kept by the processor outside the host's
// parameters and saved with its state.
struct PreviewControl
{
    PreviewControl (const char* name, float min, float max, float defaultValue) noexcept;

    // Non-finite becomes the default; clamped; whole numbers unless the
    // minimum is negative. The only way a value changes.
    void setValue (float x) noexcept;
    float get() const noexcept { return value.load(); }

    const char* name;
    float min;
    float max;
    float defaultValue;
    std::atomic<float> value;
};

enum class PreviewControlId
{
    enabled,
    original,
    match,
    quality,
    preset,
    normaliseDb,
    target
};

// The seven controls in their saved order.
class PreviewControls
{
public:
    static constexpr std::size_t count = 7;

    PreviewControls() noexcept;

    PreviewControl& operator[] (PreviewControlId id) noexcept { return rows[(std::size_t) id]; }
    const PreviewControl& operator[] (PreviewControlId id) const noexcept { return rows[(std::size_t) id]; }

    // The row whose name equals `name` exactly, or null.
    PreviewControl* find (const juce::String& name) noexcept;

    auto begin() noexcept { return rows.begin(); }
    auto end() noexcept { return rows.end(); }
    auto begin() const noexcept { return rows.begin(); }
    auto end() const noexcept { return rows.end(); }

private:
    std::array<PreviewControl, count> rows;
};

// The checks of a page request to set a control by name, then the change
// itself through `setControlValue` (the processor's setter, which also tells
// the host). Returns the refusal text, empty when the value was applied.
// `aIntegratedLufs` is the A meter's integrated loudness.
juce::String applyPreviewControl (PreviewControls& controls,
                                  const juce::String& name,
                                  const juce::var& value,
                                  double sampleRate,
                                  double aIntegratedLufs,
                                  const std::function<void (const juce::String&, float)>& setControlValue);
