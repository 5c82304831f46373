#pragma once

#include "platform/Platform.h"
#include "plugin/players/ExternalPlayers.h"
#include "plugin/preview/StreamingPreview.h"
#include "plugin/processor/HostKind.h"
#include "plugin/processor/MessageDispatcher.h"
#include "plugin/processor/ReferencePlayer.h"
#include "shared/SectionOpeners.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>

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

    // A section stays mapped for the life of the host process, also after the
    // instances that mapped it are gone: the environment keeps the last view
    // of each section handed to it while that view is still the named
    // section, and lets go of the one it replaces.
    template <typename Section>
    void keepMapped (shared::MappedSection<Section> mapped)
    {
        if (! mapped.isIntact())
            return;
        const std::scoped_lock hold (keptLock);
        kept[std::type_index (typeid (Section))] = std::make_shared<shared::MappedSection<Section>> (std::move (mapped));
    }

    // The stereo-field section every instance's page reads B's picture from:
    // set up by the first call in the process, re-initialised only when it
    // holds another layout, and null for good when that first set-up failed.
    // A view whose file was deleted, replaced or cut short is mapped anew, as
    // the helper does. Message thread; the pointer holds until the next call.
    shared::StereoFieldSection* stereoFieldSection()
    {
        const std::scoped_lock hold (stereoFieldLock);
        if (! stereoFieldSetUp)
        {
            stereoFieldSetUp = true;
            stereoField = openStereoField();
        }
        else if (stereoField && ! stereoField.isIntact())
        {
            if (auto fresh = openStereoField())
                stereoField = std::move (fresh);
        }
        return stereoField.get();
    }

private:
    shared::MappedSection<shared::StereoFieldSection> openStereoField()
    {
        return shared::openStereoFieldSection (sharedPlatform->sections(), shared::InitialisingSide::plugin);
    }

    std::shared_ptr<platform::Platform> sharedPlatform;
    AacTransformsFactory aacTransforms;
    ExternalPlayers externalPlayers;
    std::shared_ptr<ReferencePlayer> referencePlayer = std::make_shared<AbsentReferencePlayer>();
    std::shared_ptr<MessageDispatcher> messageDispatcher = std::make_shared<JuceMessageDispatcher>();
    HostKind host = HostKind::ofThisProcess();
    EditorFactory editorFactory;
    std::mutex keptLock;
    std::map<std::type_index, std::shared_ptr<void>> kept; // destroyed before the platform
    std::mutex stereoFieldLock;
    bool stereoFieldSetUp = false;
    shared::MappedSection<shared::StereoFieldSection> stereoField;
};
