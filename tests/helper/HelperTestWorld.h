#pragma once

#include "helper/HelperLog.h"
#include "helper/LoopbackState.h"
#include "platform/sim/SimAudioEndpoints.h"
#include "platform/sim/SimPlatform.h"
#include "shared/MappedSection.h"
#include "shared/ReferenceMeterSection.h"
#include "shared/SectionOpeners.h"
#include "shared/SharedField.h"
#include "shared/SondrelixSection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace helper::testing
{
constexpr uint32_t hostProcessId = 4321;

// A private folder on disk for the files the helper writes; removed at the end.
class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "helper-test-XXXXXX").string();
        if (::mkdtemp (pattern.data()) != nullptr)
            path = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }
    std::filesystem::path path;
};

// Encodes interleaved float samples in a mix format, as a loopback packet carries them.
inline std::vector<std::byte> encodeSamples (const std::vector<float>& samples, const platform::MixFormat& format)
{
    const bool isFloat = format.formatTag == platform::formatTagIeeeFloat || format.extensibleSubtypeFloat;
    const std::size_t width = format.bitsPerSample / 8u;
    std::vector<std::byte> bytes (samples.size() * width);
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        std::byte* at = bytes.data() + i * width;
        if (isFloat)
        {
            std::memcpy (at, &samples[i], sizeof (float));
            continue;
        }
        const double fullScale = std::ldexp (1.0, format.bitsPerSample - 1) - 1.0;
        const auto value = static_cast<int64_t> (std::llround (samples[i] * fullScale));
        for (std::size_t b = 0; b < width; ++b)
            at[b] = static_cast<std::byte> ((static_cast<uint64_t> (value) >> (8 * b)) & 0xff);
    }
    return bytes;
}

// Interleaved frames of a sine on every channel, continuing from `firstFrame`.
inline std::vector<float> sineFrames (double rate, int channels, uint32_t frames, uint64_t firstFrame, double amplitude,
                                      double frequency = 1000.0)
{
    std::vector<float> samples (static_cast<std::size_t> (frames) * static_cast<std::size_t> (channels));
    for (uint32_t f = 0; f < frames; ++f)
    {
        const double t = static_cast<double> (firstFrame + f) / rate;
        const auto value = static_cast<float> (amplitude * std::sin (2.0 * M_PI * frequency * t));
        for (int c = 0; c < channels; ++c)
            samples[static_cast<std::size_t> (f) * static_cast<std::size_t> (channels) + static_cast<std::size_t> (c)]
                = value;
    }
    return samples;
}

// Feeds the simulated loopback with 10 ms packets of a tone as virtual time passes.
class ToneFeeder
{
public:
    ToneFeeder (platform::sim::SimPlatform& worldToFeed, double toneAmplitude)
        : amplitude (toneAmplitude), world (worldToFeed)
    {
        nextDueMs = world.clock().preciseMs();
    }

    void feed()
    {
        auto& audio = world.audioEndpoints();
        const auto& format = audio.format;
        const auto frames = static_cast<uint32_t> (format.sampleRate / 100.0);
        while (nextDueMs <= world.clock().preciseMs())
        {
            platform::sim::SimPacket packet;
            packet.dueMs = nextDueMs;
            packet.frames = frames;
            packet.bytes = encodeSamples (sineFrames (format.sampleRate, format.channels, frames, framesSent, amplitude),
                                          format);
            audio.pushPacket (std::move (packet));
            framesSent += frames;
            nextDueMs += 10;
        }
    }

    double amplitude;

private:
    platform::sim::SimPlatform& world;
    int64_t nextDueMs = 0;
    uint64_t framesSent = 0;
};

// The simulated world of one helper test, with its files in a temporary folder.
class HelperWorld
{
public:
    HelperWorld()
    {
        world.folders().set (platform::KnownFolder::temp, files.path / "temp");
        world.folders().set (platform::KnownFolder::roamingAppData, files.path / "appdata");
        world.folders().set (platform::KnownFolder::localAppData, files.path / "localappdata");
        std::filesystem::create_directories (files.path / "temp");
        std::filesystem::create_directories (files.path / "appdata");
        world.processes().setCurrentProcessId (777);
    }

    std::filesystem::path logPath() const { return files.path / "temp" / "quorvaleplugins-audiohelper.log"; }

    std::vector<std::string> logLines() const
    {
        std::vector<std::string> lines;
        std::ifstream in (logPath());
        for (std::string line; std::getline (in, line);)
            lines.push_back (line);
        return lines;
    }

    // The messages without the time and process prefix.
    std::vector<std::string> logMessages() const
    {
        std::vector<std::string> messages;
        for (const auto& line : logLines())
        {
            const auto at = line.find ("]  ");
            messages.push_back (at == std::string::npos ? line : line.substr (at + 3));
        }
        return messages;
    }

    int countMessages (const std::string& message) const
    {
        int count = 0;
        for (const auto& m : logMessages())
            count += m == message ? 1 : 0;
        return count;
    }

    bool logged (const std::string& message) const { return countMessages (message) > 0; }

    // The plug-in's first tick: create and stamp the reference-meter section.
    shared::MappedSection<shared::ReferenceMeterSection> createMeterSection()
    {
        return shared::createReferenceMeterSection (world.sections(), hostProcessId, world.clock().wholeSecondMs());
    }

    // The sibling plug-in's section, created and initialised as the sibling does.
    shared::MappedSection<shared::SondrelixSection> createSondrelixSection()
    {
        auto created = world.sections().createOrOpen (shared::sondrelixSectionName, shared::sondrelixSectionSize);
        auto section = shared::MappedSection<shared::SondrelixSection>::adopt (std::move (created.view));
        if (section)
        {
            shared::storeShared (section->magic, shared::sondrelixMagic);
            shared::storeShared (section->version, shared::sondrelixVersion);
        }
        return section;
    }

    void setFormat (uint16_t tag, uint16_t bits, uint16_t channels = 2, double rate = 48000.0, bool subtypeFloat = false)
    {
        world.audioEndpoints().format = { rate, channels, bits, tag, subtypeFloat };
    }

    LoopbackState loopbackState()
    {
        const auto& format = world.audioEndpoints().format;
        const bool isFloat = format.formatTag == platform::formatTagIeeeFloat || format.extensibleSubtypeFloat;
        return { true, format.sampleRate, { format.channels, format.bitsPerSample, isFloat } };
    }

    int64_t elapsedSinceStartMs() { return world.clock().wholeSecondMs() - startMs; }

    TemporaryFolder files;
    platform::sim::SimPlatform world;
    int64_t startMs = world.clock().wholeSecondMs();
};
} // namespace helper::testing
