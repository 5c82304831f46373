#pragma once

#include "plugin/editor/DesktopServices.h"
#include "plugin/editor/EditorBridge.h"
#include "plugin/editor/NativeRegistry.h"
#include "plugin/editor/TutorialState.h"
#include "plugin/editor/SettingsFiles.h"
#include "plugin/editor/WindowSizing.h"
#include "plugin/processor/DuoflectProcessor.h"

#include "platform/AacTransform.h"
#include "platform/sim/SimPlatform.h"
#include "tests/plugin/editor/PostedMessages.h"
#include "tests/plugin/processor/TempFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Records what would have reached the desktop.
class RecordingDesktop : public DesktopServices
{
public:
    bool webKitFound() override { return true; }
    bool displayOpen() override { return true; }
    void openExternal (const juce::String& address) override { opened.add (address); }
    bool copyToClipboard (const juce::String& text) override
    {
        clipboard = text;
        return true;
    }
    juce::Point<float> mousePosition() override { return mouse; }
    void focusWindowOf (juce::Component&) override { ++focusRequests; }

    juce::StringArray opened;
    juce::String clipboard;
    juce::Point<float> mouse;
    int focusRequests = 0;
};

// A window that is only a size.
class FakeWindow : public windowsize::SizedWindow
{
public:
    windowsize::Size currentSize() const override { return size; }
    void applySize (windowsize::Size newSize) override
    {
        size = newSize;
        ++resizes;
    }

    windowsize::Size size { 540, 194 };
    int resizes = 0;
};

// The natives' view of an editor, without a window or a web view: a real
// processor over the simulated world, settings in a temporary folder.
class EditorWorld : public EditorBridge
{
public:
    EditorWorld() { sim->folders().set (platform::KnownFolder::roamingAppData, appData.path()); }

    DuoflectProcessor& processor() override { return *duoflect; }
    platform::Platform& platform() override { return *sim; }
    DesktopServices& desktop() override { return recorder; }
    TutorialState& tutorial() override { return tutorialState; }
    PageAliveFlag pageAliveFlag() override { return pageAlive; }
    int resizeWindow (const juce::String& step) override
    {
        return windowsize::resizeStep (drag, step, recorder.mousePosition(), window, sim->folders());
    }
    int setGuiScale (int requestedIndex) override { return windowsize::applyPreset (requestedIndex, window, sim->folders()); }
    void releaseKeyboardFocusToHost() override { ++focusReleases; }
    juce::WebBrowserComponent::Options withRelays (const juce::WebBrowserComponent::Options& options) override { return options; }

    // Calls a native as JUCE would and returns what it answered at once;
    // "answered 0 times" when it did not answer before returning.
    juce::var call (const juce::String& name, const juce::Array<juce::var>& args = {})
    {
        const auto answers = start (name, args);
        return answers == nullptr ? juce::var ("no such native") : onlyAnswer (*answers);
    }

    // Calls a native and runs the message thread until it answered, at once
    // or later; "unanswered" when nothing came within the time.
    juce::var callAndWait (const juce::String& name, const juce::Array<juce::var>& args = {})
    {
        const auto answers = start (name, args);
        if (answers == nullptr)
            return "no such native";
        if (! deliverPostedMessagesUntil ([answers] { return ! answers->isEmpty(); }, std::chrono::seconds (20)))
            return "unanswered";
        deliverPostedMessages();
        return onlyAnswer (*answers);
    }

    juce::File settingsFile (const juce::String& name) const { return appData.child ("Duoflect").getChildFile (name); }

    void writeSetting (const juce::String& name, const juce::String& text) const
    {
        settingsFile (name).getParentDirectory().createDirectory();
        settingsFile (name).replaceWithText (text);
    }

    // The answers a native call gets, shared so that one coming later has
    // somewhere to go; null when no native has that name.
    std::shared_ptr<juce::Array<juce::var>> start (const juce::String& name, const juce::Array<juce::var>& args)
    {
        const auto& functions = options.getNativeFunctions();
        const auto found = functions.find (name);
        if (found == functions.end())
            return nullptr;
        auto answers = std::make_shared<juce::Array<juce::var>>();
        found->second (args, [answers] (juce::var value) { answers->add (std::move (value)); });
        return answers;
    }

    static juce::var onlyAnswer (const juce::Array<juce::var>& answers)
    {
        return answers.size() == 1 ? answers.getFirst() : juce::var ("answered " + juce::String (answers.size()) + " times");
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    TempFolder appData;
    std::shared_ptr<platform::sim::SimPlatform> sim = std::make_shared<platform::sim::SimPlatform>();
    std::shared_ptr<ProcessorEnvironment> environment =
        std::make_shared<ProcessorEnvironment> (sim, [] { return platform::makeLinuxAacTransforms(); });
    std::unique_ptr<DuoflectProcessor> duoflect = std::make_unique<DuoflectProcessor> (environment);
    RecordingDesktop recorder;
    FakeWindow window;
    windowsize::GripDrag drag;
    TutorialState tutorialState { appData.child ("Duoflect") };
    PageAliveFlag pageAlive = std::make_shared<std::atomic<bool>> (true);
    int focusReleases = 0;
    juce::WebBrowserComponent::Options options = makeWebOptions (*this);
};
