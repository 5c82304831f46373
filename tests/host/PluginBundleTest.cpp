/*
 * Drives the built plug-in bundle through the host fixture. Each case loads an instance with
 * `load`, sometimes prepares it for stereo, and checks what a host would see: the description and
 * parameters, processed samples, saved state, reported latency, the shared reference-meter section
 * and helper start, which libraries the process maps, and repeated creation and teardown.
 * Parameters are found by their names, and saved controls are written and read through the
 * fixture. Several cases pump the message loop so that the plug-in's timers and posted work run
 * before the checks.
 */
#include "tests/host/PluginBundleFixture.h"

#include "host/PreviewState.h"

#include "platform/Platform.h"
#include "shared/AudioRingFrames.h"
#include "shared/ReferenceMeterSection.h"
#include "shared/SectionOpeners.h"
#include "shared/SharedField.h"
#include "tests/support/Eventually.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
TEST_F (PluginBundleTest, IdentifiesItselfAndOffersThreeParameters)
{
    auto plugin = load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    const auto description = plugin->getPluginDescription();
    EXPECT_EQ (description.name, "Duo Flect");
    EXPECT_EQ (description.manufacturerName, "Quorvale Ruvezud");
    EXPECT_EQ (description.version, "2.2.1");

    juce::StringArray names;
    for (auto* parameter : plugin->getParameters())
        names.add (parameter->getName (64));
    // Names are cut to 64 characters and compared in order, so reordered parameters fail here too.
    EXPECT_EQ (names, juce::StringArray ({ "A/B", "Gain", "B Gain", "Bypass" })) << names.joinIntoString (", ");
    // The last is the VST3 client's own bypass, not one of the processor's.
    EXPECT_EQ (plugin->getBypassParameter(), plugin->getParameters()[3]);
}

TEST_F (PluginBundleTest, ASixDecibelGainMultipliesBy1Point9952623)
{
    auto plugin = load (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (pluginhost::prepareStereo (*plugin, 48000.0, 256));
    auto* gain = parameterNamed (*plugin, "Gain");
    ASSERT_NE (gain, nullptr);
    gain->setValueNotifyingHost (gain->getValueForText ("6"));
    // This first block's output is discarded, and only the second block, processed after a whole
    // block with the new gain, is checked.
    process (*plugin, 0.25f, 256);
    const auto output = process (*plugin, 0.25f, 256);
    // +6 dB is 10^(6/20) ≈ 1.9952623, so 0.25 in comes out as about 0.4988 on the left channel's
    // sample 100 and the right channel's last sample.
    EXPECT_NEAR (output.getSample (0, 100), 0.25f * 1.9952623f, 1e-6f);
    EXPECT_NEAR (output.getSample (1, 255), 0.25f * 1.9952623f, 1e-6f);
    plugin->releaseResources();
}

TEST_F (PluginBundleTest, StateRoundTripsThroughTheWrapper)
{
    juce::MemoryBlock saved;
    {
        auto plugin = load (48000.0, 512);
        ASSERT_NE (plugin, nullptr);
        parameterNamed (*plugin, "Gain")->setValueNotifyingHost (parameterNamed (*plugin, "Gain")->getValueForText ("-12.5"));
        parameterNamed (*plugin, "B Gain")->setValueNotifyingHost (parameterNamed (*plugin, "B Gain")->getValueForText ("3"));
        parameterNamed (*plugin, "A/B")->setValueNotifyingHost (1.0f);
        ASSERT_TRUE (pluginhost::setSavedControl (*plugin, "previewPreset", 8.0f));
        // The loop runs briefly before saving, so work the changes posted to it is done before the
        // state is taken.
        pluginhost::pumpMessages (20);
        plugin->getStateInformation (saved);
    }

    auto restored = load (48000.0, 512);
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (saved.getData(), (int) saved.getSize());
    pluginhost::pumpMessages (20);
    // Gain values span 120 dB with 0 dB at 0.5. So -12.5 dB gives (60 - 12.5) / 120 ≈ 0.3958, and
    // the B gain's +3 dB gives 63 / 120 = 0.525.
    EXPECT_NEAR (parameterNamed (*restored, "Gain")->getValue(), (60.0f - 12.5f) / 120.0f, 1e-6f);
    EXPECT_NEAR (parameterNamed (*restored, "B Gain")->getValue(), 63.0f / 120.0f, 1e-6f);
    EXPECT_EQ (parameterNamed (*restored, "A/B")->getValue(), 1.0f);
    EXPECT_EQ (pluginhost::savedControl (*restored, "previewPreset", -1.0f), 8.0f);
    // previewMatch was never set before saving, so this checks the value the restored state
    // carries for it.
    EXPECT_EQ (pluginhost::savedControl (*restored, "previewMatch", -1.0f), 1.0f);
}

// On the real platform: the first timer tick creates the reference-meter
// section, announces the plug-in there and starts the installed helper.
TEST_F (PluginBundleTest, TheFirstTickMapsTheSectionAndStartsTheInstalledHelper)
{
    const auto helperFolder = root.getChildFile ("XDG_DATA_HOME").getChildFile ("Quorvale Ruvezud");
    ASSERT_TRUE (helperFolder.createDirectory());
    const auto helper = helperFolder.getChildFile ("Quorvale Ruvezud Audio Helper");
    const auto marker = helperFolder.getChildFile ("started");
    // The helper is a shell script that writes its process id into the marker file, so the file
    // appearing shows that the plug-in ran it.
    ASSERT_TRUE (helper.replaceWithText ("#!/bin/sh\necho $$ > \"" + marker.getFullPathName() + "\"\n", false, false, "\n"));
    ASSERT_TRUE (helper.setExecutePermission (true));

    auto plugin = load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    // Waits at most 50 × 20 ms, about one second, for the marker.
    for (int i = 0; i < 50 && ! marker.existsAsFile(); ++i)
        pluginhost::pumpMessages (20);
    EXPECT_TRUE (marker.existsAsFile());

    const auto platform = platform::makeLinuxPlatform();
    const auto view = platform->sections().openExisting (shared::referenceMeterSectionName, shared::referenceMeterSectionSize);
    ASSERT_NE (view, nullptr);
    auto& section = *static_cast<shared::ReferenceMeterSection*> (view->data());
    EXPECT_EQ (shared::loadShared (section.magic), shared::referenceMeterMagic);
    EXPECT_EQ (shared::loadShared (section.hostProcessId), (uint32_t) getpid());
    // The heartbeat may differ from the clock's whole-second reading by up to two seconds.
    EXPECT_NEAR ((double) shared::loadShared (section.pluginHeartbeatMs), (double) platform->clock().wholeSecondMs(), 2000.0);
    EXPECT_EQ (shared::loadShared (section.integratedResetRequest), 1u);
}

TEST_F (PluginBundleTest, PreviewOnAt96kHzReportsTheLongDelay)
{
    auto plugin = load (96000.0, 512);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (pluginhost::prepareStereo (*plugin, 96000.0, 512));
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    ASSERT_TRUE (pluginhost::setSavedControl (*plugin, "previewEnabled", 1.0f));
    plugin->releaseResources();
    // The latency is read again only after releasing and preparing anew with previewEnabled on.
    ASSERT_TRUE (pluginhost::prepareStereo (*plugin, 96000.0, 512));
    EXPECT_EQ (plugin->getLatencySamples(), 24576);
    plugin->releaseResources();
}
// Whether a library whose file name contains `name` is mapped into this process.
bool mapsLibrary (const std::string& name)
{
    // Reads the process's memory map line by line and matches a substring anywhere in the line. If
    // the file cannot be opened, getline fails at once and the answer is false.
    std::ifstream maps ("/proc/self/maps");
    std::string line;
    while (std::getline (maps, line))
        if (line.find (name) != std::string::npos)
            return true;
    return false;
}

// The web view's child process loads the module too: FFmpeg and its hundred
// libraries come in with the codec preview's first block, not with the module.
TEST_F (PluginBundleTest, FfmpegIsMappedOnlyOnceTheAacPreviewRuns)
{
    // This is checked first because, if the test program already mapped FFmpeg, the later checks
    // that loading does not map it would prove nothing.
    ASSERT_FALSE (mapsLibrary ("libavcodec")) << "the test program itself maps FFmpeg";
    auto plugin = load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    EXPECT_FALSE (mapsLibrary ("libavcodec"));
    EXPECT_FALSE (mapsLibrary ("Duo Flect Codecs.so"));

    ASSERT_TRUE (pluginhost::setSavedControl (*plugin, "previewPreset", 0.0f)); // AAC, 96 kbit/s
    ASSERT_TRUE (pluginhost::setSavedControl (*plugin, "previewEnabled", 1.0f));
    ASSERT_TRUE (pluginhost::prepareStereo (*plugin, 48000.0, 512));
    // Each try processes one block and then looks again, for up to 60 seconds, because the
    // libraries may arrive some time after the first block.
    EXPECT_TRUE (testsupport::eventually ([&] {
        process (*plugin, 0.1f, 512);
        return mapsLibrary ("Duo Flect Codecs.so") && mapsLibrary ("libavcodec");
    }, std::chrono::seconds (60)));
    plugin->releaseResources();
}

// A host that opens and closes the plug-in again and again while its timers
// tick and its audio thread reads a ring the helper fills: every teardown
// must leave nothing behind that a later tick, block or exit could touch.
TEST_F (PluginBundleTest, InstancesWithPassThroughOnComeAndGoWhileTimersTickAndAudioRuns)
{
    const auto settings = root.getChildFile ("XDG_CONFIG_HOME").getChildFile ("Duoflect");
    ASSERT_TRUE (settings.createDirectory());
    ASSERT_TRUE (settings.getChildFile ("pass-through.txt").replaceWithText ("1"));

    const auto platform = platform::makeLinuxPlatform();
    auto ring = shared::openAudioRing (platform->sections());
    ASSERT_TRUE (ring);
    shared::storeShared (ring->firstValidFrame, shared::framesWrittenOf (*ring) + 1);
    // 2 × 512 samples of 0.1 make one 512-frame stereo block, which is appended on each pass of
    // the audio thread.
    const std::vector<float> frames (2 * 512, 0.1f);

    constexpr int rounds = 12;
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE (round);
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
        for (int i = 0; i < 3; ++i)
        {
            plugins.push_back (load (48000.0, 512));
            ASSERT_NE (plugins.back(), nullptr);
            ASSERT_TRUE (pluginhost::prepareStereo (*plugins.back(), 48000.0, 512));
            // (round + i) % 2 alternates A and B across the three instances and flips that pattern
            // every round.
            parameterNamed (*plugins.back(), "A/B")->setValueNotifyingHost ((round + i) % 2 == 0 ? 1.0f : 0.0f);
        }

        std::atomic<bool> stop { false };
        // Feeds the ring, stamps the helper time and processes all three instances about every 5
        // ms, while the main thread pumps messages.
        std::thread audio ([&] {
            while (! stop.load())
            {
                shared::appendRingFrames (*ring, frames, 48000);
                shared::storeShared (ring->helperStampMs, platform->clock().preciseMs());
                for (auto& plugin : plugins)
                    process (*plugin, 0.2f, 512);
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });
        pluginhost::pumpMessages (450); // two ticks of every instance
        stop.store (true);
        audio.join();

        // Even rounds destroy the instances in reverse order. Rounds 0, 3, 6 and 9 skip
        // releaseResources, so instances are also destroyed while still prepared.
        if (round % 2 == 0)
            std::reverse (plugins.begin(), plugins.end());
        for (auto& plugin : plugins)
        {
            if (round % 3 != 0)
                plugin->releaseResources();
            plugin.reset();
            pluginhost::pumpMessages (5);
        }
    }
    pluginhost::pumpMessages (250); // a tick's worth after the last instance went
}
} // namespace
