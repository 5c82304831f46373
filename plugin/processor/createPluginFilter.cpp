#include "plugin/processor/DuoflectProcessor.h"

#include "platform/AacTransform.h"

// JUCE's plug-in client asks for each new instance here. All instances in one
// host process share one view of the operating system.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    static const auto environment = std::make_shared<ProcessorEnvironment> (
        std::shared_ptr<platform::Platform> (platform::makeLinuxPlatform()),
        [] { return platform::makeLinuxAacTransforms(); });
    return new DuoflectProcessor (environment);
}
