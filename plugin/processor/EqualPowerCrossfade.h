#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

// An equal-power fade from A (position 0) to B (position 1) over 25 ms: each
// frame the position takes one step toward its target, never past it, and A
// is weighed by cos(p x pi/2), B by sin(p x pi/2) times B's gain. Audio
// thread only, apart from `prepare`; nothing allocates.
class EqualPowerCrossfade
{
public:
    static constexpr double fadeSeconds = 0.025;
    // The step when the host gives no usable rate (25 ms at 48 kHz).
    static constexpr float fallbackStep = 1.0f / 1200.0f;

    void prepare (double sampleRate)
    {
        step = sampleRate > 0.0 ? (float) (1.0 / (fadeSeconds * sampleRate)) : fallbackStep;
    }

    float position() const { return fadePosition; }
    // Ends the fade at once, as the paths that bypass the mix do.
    void jumpTo (float target) { fadePosition = target; }

    // Mixes B into A in place, frame by frame.
    void process (float* left, float* right, const float* bLeft, const float* bRight, int frames, float target, float bGain)
    {
        constexpr auto quarterTurn = std::numbers::pi_v<float> / 2.0f;
        for (int i = 0; i < frames; ++i)
        {
            fadePosition = fadePosition < target ? std::min (fadePosition + step, target) : std::max (fadePosition - step, target);
            const auto a = std::cos (fadePosition * quarterTurn);
            const auto b = std::sin (fadePosition * quarterTurn) * bGain;
            left[i] = a * left[i] + b * bLeft[i];
            right[i] = a * right[i] + b * bRight[i];
        }
    }

private:
    float fadePosition = 0.0f;
    float step = fallbackStep; // per frame
};
