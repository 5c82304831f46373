#pragma once

#include <cstdint>

// What the processor hands the codec preview with every block.
struct PreviewSettings
{
    bool enabled = false;    // previewEnabled is on and the rate is supported
    bool original = false;   // lossless preset: play the delayed dry signal
    int32_t bitrate = 0;     // bits per second
    int32_t delayFrames = 0; // previewMonitoringDelayFrames of the rate
    int32_t codec = 0;       // 0 AAC, 3 Opus, 4 Vorbis
};

// True only for exactly 44100, 48000, 88200 or 96000 Hz.
bool isPreviewSampleRateSupported (double sampleRate);

// 24576 frames above 48000 Hz, else 12288: also the latency the processor
// reports while the preview is active.
int32_t previewMonitoringDelayFrames (double sampleRate);

// 20 log10(x) for x > 0, else -100.
float gainToDb (float x);
