/*
 * Builds the 44-byte RIFF/WAVE header for 32-bit float stereo by hand, writing each field
 * little-endian byte by byte. It then writes the header and the raw samples through stdio, after
 * the file has been created with the platform's private-file call. writeFloatWav rejects any frame
 * count or rate that would not fit the header's 32-bit fields before it touches the file.
 */
#include "helper/FloatWavFile.h"

#include "platform/PrivateFiles.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace helper
{
namespace
{
// The RIFF size field counts every byte after itself: 36 header bytes plus the sample data.
constexpr uint32_t headerBytesAfterSize = 36;
constexpr uint16_t ieeeFloatTag = 3;
constexpr uint16_t channelCount = 2;
constexpr uint16_t bytesPerFrame = 8;
constexpr uint16_t bitsPerSample = 32;

void put16 (std::byte* at, uint16_t value)
{
    at[0] = static_cast<std::byte> (value & 0xff);
    at[1] = static_cast<std::byte> (value >> 8);
}

void put32 (std::byte* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::byte> ((value >> (8 * i)) & 0xff);
}

void putTag (std::byte* at, const char (&tag)[5])
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::byte> (tag[i]);
}

std::array<std::byte, 44> headerFor (uint32_t dataBytes, uint32_t rate)
{
    std::array<std::byte, 44> header {};
    putTag (&header[0], "RIFF");
    put32 (&header[4], dataBytes + headerBytesAfterSize);
    putTag (&header[8], "WAVE");
    putTag (&header[12], "fmt ");
    put32 (&header[16], 16);
    put16 (&header[20], ieeeFloatTag);
    put16 (&header[22], channelCount);
    put32 (&header[24], rate);
    // Byte rate is rate × 8; at 48000 Hz that is 384000.
    put32 (&header[28], rate * bytesPerFrame);
    put16 (&header[32], bytesPerFrame);
    put16 (&header[34], bitsPerSample);
    putTag (&header[36], "data");
    put32 (&header[40], dataBytes);
    return header;
}

// Samples go out little-endian, as the host stores them.
static_assert (std::endian::native == std::endian::little);
} // namespace

bool writeFloatWav (const std::filesystem::path& path, std::span<const float> interleavedStereo, double sampleRate)
{
    // An odd trailing sample is dropped: 5 floats give 2 frames.
    const std::size_t frames = interleavedStereo.size() / channelCount;
    constexpr double largestRate = std::numeric_limits<uint32_t>::max() / bytesPerFrame;
    // The frame limit keeps dataBytes + 36 within uint32. The rate test also rejects NaN, since
    // every comparison with NaN is false, and keeps rate × 8 from overflowing the byte-rate field.
    if (frames > (std::numeric_limits<uint32_t>::max() - headerBytesAfterSize) / bytesPerFrame
        || ! (sampleRate >= 1.0 && sampleRate <= largestRate))
        return false;
    const auto dataBytes = static_cast<uint32_t> (frames * bytesPerFrame);

    if (! platform::createPrivateFile (path))
        return false;
    std::FILE* file = std::fopen (path.c_str(), "wb");
    if (file == nullptr)
        return false;
    // A fractional rate is truncated: 44100.9 is written as 44100.
    const auto header = headerFor (dataBytes, static_cast<uint32_t> (sampleRate));
    bool written = std::fwrite (header.data(), 1, header.size(), file) == header.size();
    if (written && frames > 0)
        written = std::fwrite (interleavedStereo.data(), bytesPerFrame, frames, file) == frames;
    // The file is closed even after a failed write, and a failed close, where buffered data may
    // fail to reach the disk, also makes the result false.
    const bool closed = std::fclose (file) == 0;
    return written && closed;
}
} // namespace helper
