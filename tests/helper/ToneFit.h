#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace helper::testing
{
struct KnownTone
{
    double frequency = 0.0;
    double amplitude = 0.0; // as the app played it
};

// How closely interleaved stereo frames (the same on both channels) carry a
// sum of tones of known frequency and amplitude: each tone's phase is fitted
// by least squares (the capture is later than the playback by an unknown
// time), its amplitude is the original one, and whatever differs is noise.
// Also gives each tone's fitted amplitude.
struct ToneFitResult
{
    double snrDb = 0.0;
    std::vector<double> fittedAmplitudes;
};

inline ToneFitResult fitKnownTones (const std::vector<float>& frames, double rate, const std::vector<KnownTone>& tones)
{
    const std::size_t count = frames.size() / 2;
    const std::size_t columns = 2 * tones.size();
    auto basis = [&] (std::size_t column, std::size_t n) {
        const double angle = 2.0 * M_PI * tones[column / 2].frequency * static_cast<double> (n) / rate;
        return column % 2 == 0 ? std::sin (angle) : std::cos (angle);
    };
    // Normal equations, solved by elimination.
    std::vector<std::vector<double>> matrix (columns, std::vector<double> (columns + 1, 0.0));
    for (std::size_t n = 0; n < count; ++n)
    {
        const double value = 0.5 * (frames[2 * n] + frames[2 * n + 1]);
        for (std::size_t i = 0; i < columns; ++i)
        {
            const double bi = basis (i, n);
            for (std::size_t j = 0; j < columns; ++j)
                matrix[i][j] += bi * basis (j, n);
            matrix[i][columns] += bi * value;
        }
    }
    for (std::size_t i = 0; i < columns; ++i)
        for (std::size_t r = i + 1; r < columns; ++r)
        {
            const double factor = matrix[r][i] / matrix[i][i];
            for (std::size_t c = i; c <= columns; ++c)
                matrix[r][c] -= factor * matrix[i][c];
        }
    std::vector<double> weights (columns, 0.0);
    for (std::size_t i = columns; i-- > 0;)
    {
        double sum = matrix[i][columns];
        for (std::size_t c = i + 1; c < columns; ++c)
            sum -= matrix[i][c] * weights[c];
        weights[i] = sum / matrix[i][i];
    }

    ToneFitResult result;
    std::vector<double> phases;
    for (std::size_t t = 0; t < tones.size(); ++t)
    {
        result.fittedAmplitudes.push_back (std::hypot (weights[2 * t], weights[2 * t + 1]));
        phases.push_back (std::atan2 (weights[2 * t + 1], weights[2 * t]));
    }
    double signal = 0.0, noise = 0.0;
    for (std::size_t n = 0; n < count; ++n)
    {
        double reference = 0.0;
        for (std::size_t t = 0; t < tones.size(); ++t)
            reference += tones[t].amplitude
                       * std::sin (2.0 * M_PI * tones[t].frequency * static_cast<double> (n) / rate + phases[t]);
        for (int channel = 0; channel < 2; ++channel)
        {
            const double error = frames[2 * n + channel] - reference;
            signal += reference * reference;
            noise += error * error;
        }
    }
    result.snrDb = 10.0 * std::log10 (signal / std::max (noise, 1e-300));
    return result;
}

// Interleaved stereo frames cut into ten equal parts.
inline std::vector<std::vector<float>> tenthsOf (const std::vector<float>& frames)
{
    std::vector<std::vector<float>> tenths;
    const std::size_t part = frames.size() / 10 / 2 * 2;
    for (std::size_t w = 0; w < 10; ++w)
    {
        const auto first = frames.begin() + static_cast<std::ptrdiff_t> (w * part);
        tenths.emplace_back (first, first + static_cast<std::ptrdiff_t> (part));
    }
    return tenths;
}

// Where a capture went wrong: each tenth of it, its SNR and fitted amplitudes.
inline std::string windowReport (const std::vector<float>& frames, double rate, const std::vector<KnownTone>& tones)
{
    std::string report = "per tenth:";
    for (const auto& tenth : tenthsOf (frames))
    {
        const auto fit = fitKnownTones (tenth, rate, tones);
        char text[32];
        std::snprintf (text, sizeof (text), " [%.1f dB", fit.snrDb);
        report += text;
        for (const double amplitude : fit.fittedAmplitudes)
        {
            std::snprintf (text, sizeof (text), " %.4f", amplitude);
            report += text;
        }
        report += "]";
    }
    return report;
}

inline double rmsDb (const std::vector<float>& samples)
{
    double sum = 0.0;
    for (const float sample : samples)
        sum += static_cast<double> (sample) * sample;
    return 10.0 * std::log10 (std::max (sum / static_cast<double> (std::max<std::size_t> (samples.size(), 1)), 1e-300));
}

// The level of a steady signal, read as that of its middle tenth by level: a
// stream that ran dry at the server for part of the time leaves some tenths
// quieter without moving it.
inline double medianTenthRmsDb (const std::vector<float>& frames)
{
    std::vector<double> levels;
    for (const auto& tenth : tenthsOf (frames))
        levels.push_back (rmsDb (tenth));
    std::nth_element (levels.begin(), levels.begin() + 5, levels.end());
    return levels[5];
}
} // namespace helper::testing
