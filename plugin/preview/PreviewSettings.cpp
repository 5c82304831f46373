/*
 * Checks rates, gives the preview delay per rate, and converts gain to decibels.
 */
#include "plugin/preview/PreviewSettings.h"

#include <cmath>

bool isPreviewSampleRateSupported (double sampleRate)
{
    return sampleRate == 44100.0 || sampleRate == 48000.0 || sampleRate == 88200.0 || sampleRate == 96000.0;
}

int32_t previewMonitoringDelayFrames (double sampleRate)
{
    return sampleRate > 48000.0 ? 24576 : 12288;
}

float gainToDb (float x)
{
    // Zero or negative gain maps to a -100 dB floor instead of log10's minus infinity or NaN.
    return x > 0.0f ? 20.0f * std::log10 (x) : -100.0f;
}
