#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// What the editor asks of the desktop it runs on. The natives and the
// navigation policy reach the outside world only through this, so tests can
// record instead of opening browsers.
class DesktopServices
{
public:
    virtual ~DesktopServices() = default;

    // A web view needs both; otherwise the editor shows the fallback panel.
    virtual bool webKitFound() = 0;
    virtual bool displayOpen() = 0;
    bool webViewUsable() { return webKitFound() && displayOpen(); }
    // Hands an address (web page, mail link) to the user's default handler.
    virtual void openExternal (const juce::String& address) = 0;
    virtual bool copyToClipboard (const juce::String& text) = 0;
    // The main mouse position in logical screen pixels (desktop scale applied once).
    virtual juce::Point<float> mousePosition() = 0;
    // Gives the keyboard focus to the window that holds this component.
    virtual void focusWindowOf (juce::Component& topLevel) = 0;
};

std::shared_ptr<DesktopServices> makeLinuxDesktopServices();
