#pragma once

#include "plugin/editor/NativeReply.h"

#include <juce_gui_extra/juce_gui_extra.h>

class DuoflectProcessor;
class DesktopServices;
class TutorialState;

namespace platform
{
class Platform;
}

// What the natives reach of the editor that registered them. The editor is
// the real one; tests give a window-less stand-in.
class EditorBridge
{
public:
    virtual ~EditorBridge() = default;

    virtual DuoflectProcessor& processor() = 0;
    virtual platform::Platform& platform() = 0;
    virtual DesktopServices& desktop() = 0;
    virtual TutorialState& tutorial() = 0;
    // The flag of the page showing now; read when a call arrives.
    virtual PageAliveFlag pageAliveFlag() = 0;

    virtual int resizeWindow (const juce::String& step) = 0;
    virtual int setGuiScale (int requestedIndex) = 0;
    virtual void releaseKeyboardFocusToHost() = 0;

    // The parameter relays and the parameter-index receiver, added to the options.
    virtual juce::WebBrowserComponent::Options withRelays (const juce::WebBrowserComponent::Options& options) = 0;
};
