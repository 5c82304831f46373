/*
 * Synthesises the test mix sample by sample from closed-form tones. Only the hi-hat keeps state, a
 * filter on seeded noise, so the output depends only on rate and length.
 */
#include "host/MixGenerator.h"

#include <cmath>
#include <numbers>

namespace pluginhost
{
namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr double beatsPerSecond = 2.0; // 120 bpm

double noteFrequency (int midiNote)
{
    // Note 69 gives 440 Hz and each 12 notes double it; note 36, the bass root, gives about 65.4
    // Hz.
    return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
}

// Decaying envelope from the start of each beat (or of each half beat).
double envelope (double t, double period, double decaySeconds)
{
    // fmod restarts the decay each period: at t = 0.6 with period 0.5 and decay 0.25, it is
    // exp(-0.4), about 0.67.
    return std::exp (-std::fmod (t, period) / decaySeconds);
}
} // namespace

juce::AudioBuffer<float> generateMix (double sampleRate, double seconds)
{
    const auto frames = (int) std::lround (sampleRate * seconds);
    juce::AudioBuffer<float> mix (2, frames);
    juce::Random noise (20240);
    const int bassLine[] = { 36, 36, 43, 41 };
    const int chord[] = { 60, 64, 67, 71 };
    double highPassState = 0.0;

    for (int i = 0; i < frames; ++i)
    {
        const auto t = i / sampleRate;
        // At two beats a second, the bass note changes every 0.5 s, cycling through four notes.
        const auto beat = (int) (t * beatsPerSecond);
        const auto bass = 0.30 * std::sin (twoPi * noteFrequency (bassLine[beat % 4]) * t) * (0.4 + 0.6 * envelope (t, 0.5, 0.25));
        auto pad = 0.0;
        for (auto note : chord)
            pad += 0.04 * std::sin (twoPi * noteFrequency (note) * t + note);
        const auto kickPhase = std::fmod (t, 0.5);
        // The kick's frequency falls from 150 Hz toward 50 Hz within each half second.
        const auto kick = 0.5 * std::sin (twoPi * (50.0 + 100.0 * std::exp (-kickPhase / 0.03)) * kickPhase) * envelope (t, 0.5, 0.12);
        const auto white = noise.nextDouble() * 2.0 - 1.0;
        // The state follows a low-passed copy of the noise, and the difference keeps the highs. t
        // + 0.25 puts the hat between kicks.
        highPassState += 0.2 * (white - highPassState);
        const auto hat = 0.12 * (white - highPassState) * envelope (t + 0.25, 0.5, 0.03);

        mix.setSample (0, i, (float) (bass + kick + 1.2 * pad + 0.7 * hat));
        mix.setSample (1, i, (float) (bass + kick + 0.8 * pad + 1.3 * hat));
    }
    return mix;
}
} // namespace pluginhost
