// duoflect-host: a small VST3 host of the project's own.
//   duoflect-host generate <out.wav> [--rate Hz] [--seconds s]
//   duoflect-host render --plugin <bundle.vst3> --input <in.wav> --output <out.wav>
//                        [--gain dB] [--preview-preset 0..10] [--block frames]
//   duoflect-host now-playing
//   duoflect-host editor --plugin <bundle.vst3> [--input <in.wav>] [--screenshot <out.png> [--again <later.png>]] [--seconds s]
//                        [--ui-state <json>]
//     (SIGINT or SIGTERM closes the editor early, as its window would, and the host ends)
#include "host/EditorWindow.h"
#include "host/Loudness.h"
#include "host/MixGenerator.h"
#include "host/NowPlayingCommand.h"
#include "host/OfflineRender.h"
#include "host/PluginHost.h"
#include "host/PreviewState.h"
#include "host/RealtimePlayback.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <csignal>
#include <iostream>

namespace
{
std::atomic<bool> closeRequested { false };

void requestClose (int) { closeRequested = true; }

juce::String option (const juce::StringArray& args, const juce::String& name, const juce::String& fallback = {})
{
    const auto index = args.indexOf (name);
    return index >= 0 && index + 1 < args.size() ? args[index + 1] : fallback;
}

int fail (const juce::String& message)
{
    std::cerr << "duoflect-host: " << message << std::endl;
    return 1;
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (64) == name)
            return parameter;
    return nullptr;
}

int generate (const juce::StringArray& args)
{
    if (args.size() < 2)
        return fail ("generate needs an output file");
    const auto rate = option (args, "--rate", "48000").getDoubleValue();
    const auto seconds = option (args, "--seconds", "20").getDoubleValue();
    if (rate <= 0.0 || seconds <= 0.0)
        return fail ("rate and length must be positive");
    const auto mix = pluginhost::generateMix (rate, seconds);
    if (! pluginhost::writeWav (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]), mix, rate))
        return fail ("cannot write " + args[1]);
    std::cout << "generated mix: " << args[1] << ", " << seconds << " s at " << rate << " Hz, "
              << juce::String (pluginhost::integratedLoudness (mix, rate), 1) << " LUFS integrated" << std::endl;
    return 0;
}

int render (const juce::StringArray& args)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto bundle = cwd.getChildFile (option (args, "--plugin"));
    const auto input = cwd.getChildFile (option (args, "--input"));
    const auto output = cwd.getChildFile (option (args, "--output"));
    const auto blockSize = option (args, "--block", "512").getIntValue();
    const auto presetText = option (args, "--preview-preset");
    if (blockSize <= 0)
        return fail ("block size must be positive");

    juce::AudioBuffer<float> source;
    double rate = 0.0;
    if (! pluginhost::readAudioFile (input, source, rate) || source.getNumChannels() < 1)
        return fail ("cannot read " + input.getFullPathName());

    auto loaded = pluginhost::loadPlugin (bundle, rate, blockSize);
    if (loaded.instance == nullptr)
        return fail (loaded.error);
    auto& plugin = *loaded.instance;

    if (const auto gainText = option (args, "--gain"); gainText.isNotEmpty())
    {
        auto* gain = parameterNamed (plugin, "Gain");
        if (gain == nullptr)
            return fail ("the plug-in has no parameter \"Gain\"");
        gain->setValueNotifyingHost (gain->getValueForText (gainText));
    }
    if (presetText.isNotEmpty())
    {
        if (! pluginhost::setSavedControl (plugin, "previewPreset", presetText.getFloatValue())
            || ! pluginhost::setSavedControl (plugin, "previewEnabled", 1.0f))
            return fail ("cannot set the codec preview through the plug-in's state");
    }
    if (! pluginhost::prepareStereo (plugin, rate, blockSize))
        return fail ("the plug-in refuses stereo in and out");
    pluginhost::pumpMessages (50);

    const auto rendered = pluginhost::renderOffline (plugin, source, blockSize);
    plugin.releaseResources();
    if (! pluginhost::writeWav (output, rendered, rate))
        return fail ("cannot write " + output.getFullPathName());

    std::cout << "plug-in: " << plugin.getName() << " (" << plugin.getPluginDescription().manufacturerName << " "
              << plugin.getPluginDescription().version << ")" << std::endl;
    std::cout << "input loudness: " << juce::String (pluginhost::integratedLoudness (source, rate), 1) << " LUFS integrated"
              << std::endl;
    std::cout << "output: " << output.getFullPathName() << " (" << rendered.getNumSamples() << " frames at " << rate << " Hz)"
              << std::endl;
    std::cout << "output loudness: " << juce::String (pluginhost::integratedLoudness (rendered, rate), 1)
              << " LUFS integrated" << std::endl;
    std::cout << "reported latency: " << plugin.getLatencySamples() << " samples ("
              << juce::String (1000.0 * plugin.getLatencySamples() / rate, 1) << " ms)" << std::endl;
    return 0;
}
// Opens the plug-in's editor in a window, keeps it up for a while, and saves a
// screenshot of it (needs an X display). With an input, that audio plays
// through the plug-in in real time meanwhile, looped, with the transport
// playing. A UI state (the panels the editor last had open) is handed to the
// plug-in first, as a project reload would.
int editor (const juce::StringArray& args)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto bundle = cwd.getChildFile (option (args, "--plugin"));
    const auto screenshot = option (args, "--screenshot");
    const auto seconds = option (args, "--seconds", "6").getDoubleValue();
    const auto inputName = option (args, "--input");
    juce::AudioBuffer<float> source;
    double rate = 48000.0;
    if (inputName.isNotEmpty() && (! pluginhost::readAudioFile (cwd.getChildFile (inputName), source, rate)
                                   || source.getNumChannels() < 1 || source.getNumSamples() == 0))
        return fail ("cannot read " + inputName);
    constexpr int blockSize = 512;

    // SIGPIPE keeps its default, as in a DAW that does not ignore it: the
    // plug-in must never raise it.
    std::signal (SIGINT, requestClose);
    std::signal (SIGTERM, requestClose);
    // Before the plug-in's own JUCE looks the atoms up.
    pluginhost::makeWindowManagerAtoms();
    auto loaded = pluginhost::loadPlugin (bundle, rate, blockSize);
    if (loaded.instance == nullptr)
        return fail (loaded.error);
    if (const auto uiState = option (args, "--ui-state"); uiState.isNotEmpty()
        && ! pluginhost::editSavedState (*loaded.instance, [&] (juce::XmlElement& state) { state.setAttribute ("uiState", uiState); }))
        return fail ("cannot set the UI state through the plug-in's state");
    std::unique_ptr<pluginhost::RealtimePlayback> playback;
    if (source.getNumSamples() > 0)
    {
        if (! pluginhost::prepareStereo (*loaded.instance, rate, blockSize))
            return fail ("the plug-in refuses stereo in and out");
        playback = std::make_unique<pluginhost::RealtimePlayback> (*loaded.instance, source, rate, blockSize);
    }
    auto window = std::make_unique<pluginhost::EditorWindow> (*loaded.instance);
    if (window->getEditor() == nullptr)
        return fail ("the plug-in has no editor");
    std::cout << "editor open" << std::endl;
    pluginhost::pumpMessages ((int) (seconds * 1000.0), closeRequested);
    std::cout << "editor: " << window->getEditor()->getWidth() << " x " << window->getEditor()->getHeight() << std::endl;
    if (screenshot.isNotEmpty())
    {
        const auto png = cwd.getChildFile (screenshot);
        // The editor opens at once; its web view's process may take tens of
        // seconds more to start on a busy machine, then the page to load.
        if (! pluginhost::saveDrawnScreenshot (*window, png, 180000))
            return fail ("the editor showed nothing but its background within 180 s: " + png.getFullPathName());
        std::cout << "screenshot: " << png.getFullPathName() << std::endl;
        // A second picture two seconds on shows what moves meanwhile.
        if (const auto again = option (args, "--again"); again.isNotEmpty())
        {
            pluginhost::pumpMessages (2000);
            const auto later = cwd.getChildFile (again);
            if (! pluginhost::saveScreenshot (*window, later))
                return fail ("cannot save " + later.getFullPathName());
            std::cout << "screenshot: " << later.getFullPathName() << std::endl;
        }
    }
    window.reset();
    playback.reset();
    pluginhost::pumpMessages (200);
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    const juce::ScopedJuceInitialiser_GUI juce;
    if (args[0] == "generate")
        return generate (args);
    if (args[0] == "render")
        return render (args);
    if (args[0] == "now-playing")
        return pluginhost::printNowPlaying();
    if (args[0] == "editor")
        return editor (args);
    return fail ("usage: duoflect-host generate <out.wav> [--rate Hz] [--seconds s] | render --plugin <bundle> "
                 "--input <in.wav> --output <out.wav> [--gain dB] [--preview-preset n] [--block frames] | now-playing | "
                 "editor --plugin <bundle> [--input <in.wav>] [--screenshot <out.png> [--again <later.png>]] [--seconds s] [--ui-state <json>]");
}
