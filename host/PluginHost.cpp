#include "host/PluginHost.h"

#include <dlfcn.h>

namespace pluginhost
{
// Keeps the bundle's module in the process after its last instance is gone, as
// many hosts do: the libraries it pulls in (sound server, codecs) are not
// made to be unloaded and reloaded within one process. Only the module named
// after the bundle: other libraries beside it are the plug-in's to load.
void keepModuleLoaded (const juce::File& bundle)
{
    const auto module = bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
    dlopen (module.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

LoadResult loadPlugin (const juce::File& bundle, double sampleRate, int blockSize, int timeoutMs)
{
    LoadResult result;
    keepModuleLoaded (bundle);
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, bundle.getFullPathName());
    if (descriptions.isEmpty())
    {
        result.error = "no plug-in found in " + bundle.getFullPathName();
        return result;
    }

    bool answered = false;
    format.createPluginInstanceAsync (*descriptions[0], sampleRate, blockSize,
                                      [&] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error) {
                                          result.instance = std::move (instance);
                                          result.error = error;
                                          answered = true;
                                      });

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! answered && juce::Time::getMillisecondCounter() < deadline)
        pumpMessages (10);

    if (! answered)
        result.error = "the plug-in did not answer within " + juce::String (timeoutMs) + " ms";
    else if (result.instance == nullptr && result.error.isEmpty())
        result.error = "the plug-in could not be created";
    return result;
}

bool prepareStereo (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    if (! instance.setBusesLayout (layout))
        return false;
    instance.setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance.prepareToPlay (sampleRate, blockSize);
    return true;
}
} // namespace pluginhost
