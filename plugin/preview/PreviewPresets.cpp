/*
 * Lists the eleven presets in index order, each with a name, a bit rate, a codec number, whether
 * it plays the uncompressed original, and the text shown for it; previewPresetIndex turns the
 * stored preset control value into a row index.
 */
#include "plugin/preview/PreviewPresets.h"

#include <algorithm>
#include <cmath>

// The order is the index the preset control stores, so its default of 6 selects Compact - High.
const std::array<PreviewPreset, 11> previewPresets { {
    { "Balanced - Low", 96000, 0, false, "Windows AAC-LC, 96 kbps. Local encode/decode preview; no service loudness reduction." },
    { "Balanced - Standard", 128000, 0, false, "Windows AAC-LC, 128 kbps. Local encode/decode preview; no service loudness reduction." },
    { "Balanced - High", 160000, 0, false, "Windows AAC-LC, 160 kbps. Local encode/decode preview; no service loudness reduction." },
    { "Balanced - Very High", 192000, 0, false, "Windows AAC-LC, 192 kbps. Local encode/decode preview; no service loudness reduction." },
    { "Compact - Low", 48000, 3, false, "Opus, target 48 kbps. Local codec preview, not an AAC or service-specific preset." },
    { "Compact - Standard", 64000, 3, false, "Opus, target 64 kbps. Local codec preview, not an AAC or service-specific preset." },
    { "Compact - High", 128000, 3, false, "Opus, target 128 kbps. Local codec preview, not an AAC or service-specific preset." },
    { "Classic - Standard", 96000, 4, false, "Vorbis, nominal 96 kbps. Local codec preview; service encoders and settings can differ." },
    { "Classic - High", 160000, 4, false, "Vorbis, nominal 160 kbps. Local codec preview; service encoders and settings can differ." },
    { "Classic - Very High", 320000, 4, false, "Vorbis, nominal 320 kbps. Local codec preview; service encoders and settings can differ." },
    { "Original - Lossless", 128000, 3, true, "Uncompressed original at the session resolution, with the same monitoring delay." },
} };

int previewPresetIndex (float value) noexcept
{
    // NaN picks row 0; other values truncate and clamp to 0..10, so 6.9 picks row 6 and infinity
    // row 10.
    if (std::isnan (value))
        return 0;
    return (int) std::clamp (std::trunc (value), 0.0f, 10.0f);
}
