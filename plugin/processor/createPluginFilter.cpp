#include "plugin/editor/DesktopServices.h"
#include "plugin/editor/DuoflectEditor.h"
#include "plugin/processor/DuoflectProcessor.h"
#include "plugin/processor/ExternalReferencePlayer.h"

#include "platform/AacTransform.h"

namespace
{
// All instances in one host process share one view of the operating system
// and one music-app control.
std::shared_ptr<ProcessorEnvironment> makeSharedEnvironment()
{
    auto environment = std::make_shared<ProcessorEnvironment> (
        std::shared_ptr<platform::Platform> (platform::makeLinuxPlatform()),
        [] { return platform::makeBundledAacTransforms (platform::aacLibraryBesideThisModule()); });
    environment->usePlayer (std::make_shared<ExternalReferencePlayer> (environment->players()));
    environment->useEditor ([] (DuoflectProcessor& processor) -> juce::AudioProcessorEditor* {
        return new DuoflectEditor (processor, makeLinuxDesktopServices());
    });
    return environment;
}
} // namespace

// JUCE's plug-in client asks for each new instance here.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    static const auto environment = makeSharedEnvironment();
    return new DuoflectProcessor (environment);
}
