#pragma once

#include <filesystem>
#include <span>

namespace helper
{
// Writes interleaved stereo frames as a 32-bit float WAV file (replacing the
// file). True only when the file opened and every byte, and the close, went
// through.
bool writeFloatWav (const std::filesystem::path& path, std::span<const float> interleavedStereo, double sampleRate);
} // namespace helper
