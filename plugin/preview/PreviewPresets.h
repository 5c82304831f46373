#pragma once

#include <array>
#include <cstdint>

struct PreviewPreset
{
    const char* name;
    int32_t bitrate; // bits per second
    int32_t codec;   // 0 AAC, 3 Opus, 4 Vorbis
    bool lossless;   // play the delayed original instead of the decoded signal
    const char* detail;
};

extern const std::array<PreviewPreset, 11> previewPresets;

// clamp(truncate(value), 0, 10).
int previewPresetIndex (float value) noexcept;
