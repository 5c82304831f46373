#pragma once

#include "platform/Platform.h"
#include "plugin/players/ExternalPlayers.h"
#include "plugin/preview/StreamingPreview.h"
#include "plugin/processor/HostKind.h"
#include "plugin/processor/MessageDispatcher.h"
#include "plugin/processor/ReferencePlayer.h"
#include "shared/SectionOpeners.h"

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class DuoflectProcessor;
namespace juce { class AudioProcessorEditor; }

// What a processor instance reaches the operating system through. The shipped
// plug-in shares one per process (built on the Linux platform); tests give
// each processor its own over the simulated world.
class ProcessorEnvironment
{
public:
    ProcessorEnvironment (std::shared_ptr<platform::Platform> platformToUse, AacTransformsFactory aacTransformsToUse)
        : sharedPlatform (std::move (platformToUse)), aacTransforms (std::move (aacTransformsToUse)), externalPlayers (sharedPlatform)
    {
    }

    platform::Platform& platform() { return *sharedPlatform; }
    // The music-app control, shared by every instance that shares this environment.
    ExternalPlayers& players() { return externalPlayers; }
    // Each codec worker thread makes its own AAC environment with this.
    const AacTransformsFactory& aacTransformsFactory() const { return aacTransforms; }

    // The music app's control, the way to the message thread and the host's
    // kind: the plug-in's own unless a test hands in others.
    ReferencePlayer& player() { return *referencePlayer; }
    MessageDispatcher& dispatcher() { return *messageDispatcher; }
    // For work that may outlive the environment.
    std::shared_ptr<MessageDispatcher> sharedDispatcher() const { return messageDispatcher; }
    HostKind hostKind() const { return host; }
    void usePlayer (std::shared_ptr<ReferencePlayer> playerToUse) { referencePlayer = std::move (playerToUse); }
    void useDispatcher (std::shared_ptr<MessageDispatcher> dispatcherToUse) { messageDispatcher = std::move (dispatcherToUse); }
    void useHostKind (HostKind kind) { host = kind; }

    // The editor is handed in by whoever assembles the plug-in, so the
    // processor builds and tests without the web view.
    using EditorFactory = std::function<juce::AudioProcessorEditor* (DuoflectProcessor&)>;
    void useEditor (EditorFactory factory) { editorFactory = std::move (factory); }
    bool hasEditor() const { return editorFactory != nullptr; }
    juce::AudioProcessorEditor* makeEditor (DuoflectProcessor& processor) const
    {
        return editorFactory != nullptr ? editorFactory (processor) : nullptr;
    }

    // Section views stay mapped for the life of the host process, also after
    // the instance that mapped them is gone: the environment holds them.
    template <typename Mapped>
    void keepMapped (Mapped&& mapped)
    {
        if (! mapped)
            return;
        const std::scoped_lock hold (keptLock);
        kept.push_back (std::make_shared<std::decay_t<Mapped>> (std::forward<Mapped> (mapped)));
    }

    // The stereo-field section every instance's page reads B's picture from:
    // set up by the first call in the process, re-initialised only when it
    // holds another layout, and null for good when that first set-up failed.
    shared::StereoFieldSection* stereoFieldSection()
    {
        std::call_once (stereoFieldOnce, [this] {
            stereoField = shared::openStereoFieldSection (sharedPlatform->sections(), shared::InitialisingSide::plugin);
        });
        return stereoField.get();
    }

private:
    std::shared_ptr<platform::Platform> sharedPlatform;
    AacTransformsFactory aacTransforms;
    ExternalPlayers externalPlayers;
    std::shared_ptr<ReferencePlayer> referencePlayer = std::make_shared<AbsentReferencePlayer>();
    std::shared_ptr<MessageDispatcher> messageDispatcher = std::make_shared<JuceMessageDispatcher>();
    HostKind host = HostKind::ofThisProcess();
    EditorFactory editorFactory;
    std::mutex keptLock;
    std::vector<std::shared_ptr<void>> kept; // destroyed before the platform
    std::once_flag stereoFieldOnce;
    shared::MappedSection<shared::StereoFieldSection> stereoField;
};
