#pragma once

#include "shared/StereoFieldSection.h"

#include <array>
#include <cstdint>

namespace meter
{
// On request, 2 s of the stereo picture: a histogram of the mid/side angle,
// smoothed correlation, width and balance, and the level, published every
// 40 ms of audio. Each change of the section's request counter starts or
// prolongs an analysis.
class StereoFieldAnalyser
{
public:
    static constexpr int binCount = shared::stereoFieldBinCount;

    // Idle until the next request; the smoothed values are kept.
    void prepare (double sampleRate);
    void process (const float* left, const float* right, int frames, shared::StereoFieldSection& section);
    void publish (shared::StereoFieldSection& section);
    void fillAngleHold (float value);

    int decimationStep() const { return step; }
    int publishInterval() const { return interval; }

private:
    bool takeRequest (int32_t request, int frames);
    void clearWindow();
    void analyse (const float* left, const float* right, int frames);

    double sampleRate = 44100.0;
    int interval = 1764;
    int step = 1;
    int phase = 0;
    int64_t analysisLength = 88200;
    int64_t framesCounted = 88200;
    int32_t lastRequest = 0;
    bool started = false;
    std::array<double, binCount> angleEnergies {};
    std::array<float, binCount> hold {};
    double sumLeftSquared = 0.0, sumRightSquared = 0.0, sumProduct = 0.0;
    uint64_t count = 0;
    int framesSincePublish = 0;
    float correlation = 0.0f, width = 0.0f, balance = 0.0f;
};
} // namespace meter
