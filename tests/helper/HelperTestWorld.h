/*
 * Supplies the simulated world for the helper tests: a SimPlatform whose known folders point into
 * a temporary folder, readers for the helper's log, and section creators that mimic the plug-ins.
 * ToneFeeder pushes sine packets into the simulated loopback, catching up to the virtual clock
 * each time it is called. Tests usually call feed from the sleep hook, so packets appear as
 * virtual time advances. Elapsed time is measured in whole seconds from the world's construction.
 */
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
#include "shared/StereoFieldSection.h"
#include "tests/helper/HelperLogFile.h"
#include "tests/helper/ToneSamples.h"
#include "tests/support/TemporaryFolder.h"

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
// Written into the meter section as the creating process id, in place of a real host process.
constexpr uint32_t hostProcessId = 4321;

// Feeds the simulated loopback with 10 ms packets of a tone as virtual time passes.
class ToneFeeder
{
public:
    ToneFeeder (platform::sim::SimPlatform& worldToFeed, double toneAmplitude)
        : amplitude (toneAmplitude), world (worldToFeed)
    {
        // Starting at the current time makes the first feed push a packet due immediately.
        nextDueMs = world.clock().preciseMs();
    }

    void feed()
    {
        auto& audio = world.audioEndpoints();
        const auto& format = audio.format;
        // Each packet holds 10 ms of audio: 480 frames at 48 kHz, 441 at 44.1 kHz. The format is
        // read on every feed, so it must be set before feeding starts.
        const auto frames = static_cast<uint32_t> (format.sampleRate / 100.0);
        // The loop catches up on every packet due by now. For example, 35 ms after nextDueMs it
        // pushes four packets, due at +0, +10, +20 and +30.
        while (nextDueMs <= world.clock().preciseMs())
        {
            platform::sim::SimPacket packet;
            packet.dueMs = nextDueMs;
            packet.frames = frames;
            // framesSent is the start frame of the sine, so the tone's phase continues across
            // packets.
            packet.bytes = encodeSamples (sineFrames (format.sampleRate, format.channels, frames, framesSent, amplitude),
                                          format);
            audio.pushPacket (std::move (packet));
            framesSent += frames;
            nextDueMs += 10;
        }
    }

    double amplitude;

private:
    // Held by reference; the platform must outlive the feeder.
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
        // The temp and roaming folders are created on disk; the local app-data folder is only
        // registered.
        world.folders().set (platform::KnownFolder::temp, files.path() / "temp");
        world.folders().set (platform::KnownFolder::roamingAppData, files.path() / "appdata");
        world.folders().set (platform::KnownFolder::localAppData, files.path() / "localappdata");
        std::filesystem::create_directories (files.path() / "temp");
        std::filesystem::create_directories (files.path() / "appdata");
        // A default process id; tests that check the pid in log lines set their own.
        world.processes().setCurrentProcessId (777);
    }

    std::filesystem::path logPath() const { return helperLogPath (files.path() / "temp"); }
    std::vector<std::string> logLines() const { return helperLogLines (files.path() / "temp"); }
    std::vector<std::string> logMessages() const { return helperLogMessages (files.path() / "temp"); }

    // Re-reads the whole log on each call and counts exact matches of the message.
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
        // The magic and version are stamped only if the mapping succeeded; an empty section is
        // returned as it is.
        auto section = shared::MappedSection<shared::SondrelixSection>::adopt (std::move (created.view));
        if (section)
        {
            shared::storeShared (section->magic, shared::sondrelixMagic);
            shared::storeShared (section->version, shared::sondrelixVersion);
        }
        return section;
    }

    // The stereo-field section as the plug-in maps it: only once the helper made it.
    shared::MappedSection<shared::StereoFieldSection> openExistingStereoField()
    {
        // Maps with openExisting, so the result is empty until the helper has created the section.
        return shared::MappedSection<shared::StereoFieldSection>::adopt (
            world.sections().openExisting (shared::stereoFieldSectionName, shared::stereoFieldSectionSize));
    }

    void setFormat (uint16_t tag, uint16_t bits, uint16_t channels = 2, double rate = 48000.0, bool subtypeFloat = false)
    {
        world.audioEndpoints().format = { rate, channels, bits, tag, subtypeFloat };
    }

    LoopbackState loopbackState()
    {
        const auto& format = world.audioEndpoints().format;
        // Samples count as float for the IEEE float tag, or for the extensible tag with a float
        // subtype; all other formats are read as integers.
        const bool isFloat = format.formatTag == platform::formatTagIeeeFloat || format.extensibleSubtypeFloat;
        return { true, format.sampleRate, { format.channels, format.bitsPerSample, isFloat } };
    }

    // Whole seconds round down, so an exit at 4.5 s reads as 4000.
    int64_t elapsedSinceStartMs() { return world.clock().wholeSecondMs() - startMs; }

    testsupport::TemporaryFolder files;
    platform::sim::SimPlatform world;
    // Declared after world, so the clock exists when the start time is read during construction.
    int64_t startMs = world.clock().wholeSecondMs();
};
} // namespace helper::testing
