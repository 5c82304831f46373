#pragma once

#include "host/PluginHost.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/EnvironmentGuard.h"

#include <gtest/gtest.h>

// The plug-in runs on the real Linux platform: give it private folders and a
// session bus that is not there, so it neither finds an installed helper nor
// touches the user's settings or music apps. A test may bring a bus of its own.
class PluginBundleTest : public ::testing::Test
{
protected:
    PluginBundleTest()
    {
        root.createDirectory();
        for (const auto* variable : { "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR" })
        {
            const auto folder = root.getChildFile (variable);
            folder.createDirectory();
            folder.setExecutePermission (true);
            environment.set (variable, folder.getFullPathName().toStdString());
        }
        environment.set ("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root.getChildFile ("no-bus").getFullPathName().toStdString());
    }
    ~PluginBundleTest() override { root.deleteRecursively(); }

    std::unique_ptr<juce::AudioPluginInstance> load (double rate, int block)
    {
        auto loaded = pluginhost::loadPlugin (juce::File (testsupport::builtPath ("DUOFLECT_VST3_BUNDLE")), rate, block);
        EXPECT_EQ (loaded.error, juce::String());
        return std::move (loaded.instance);
    }

    static juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (64) == name)
                return parameter;
        return nullptr;
    }

    static juce::AudioBuffer<float> process (juce::AudioPluginInstance& plugin, float value, int frames)
    {
        juce::AudioBuffer<float> buffer (2, frames);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, frames);
        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);
        return buffer;
    }

    testsupport::EnvironmentGuard environment;
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("duoflect-bundle-test-" + juce::Uuid().toString());
    juce::ScopedJuceInitialiser_GUI juceRuntime;
};
