#include "plugin/editor/DesktopServices.h"

#include "platform/linux/LinuxProcesses.h"

#include <dlfcn.h>

namespace
{
// JUCE loads WebKitGTK and GTK at run time by these unversioned names.
bool libraryLoads (const char* name)
{
    auto* handle = ::dlopen (name, RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
    ::dlclose (handle);
    return true;
}

class LinuxDesktopServices : public DesktopServices
{
public:
    bool webKitFound() override
    {
        return (libraryLoads ("libwebkit2gtk-4.1.so") || libraryLoads ("libwebkit2gtk-4.0.so")) && libraryLoads ("libgtk-3.so");
    }

    bool displayOpen() override
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    }

    // xdg-open gets the address as one argument: JUCE's launchInDefaultBrowser
    // goes through /bin/sh, where "$(...)" in a page link would run.
    void openExternal (const juce::String& address) override
    {
        platform::startProgramWithArguments ("xdg-open", { address.toStdString() });
    }

    // This desktop offers no way to open a page behind the current window.
    void openVideoInBackground (const juce::String& address) override { openExternal (address); }

    bool copyToClipboard (const juce::String& text) override
    {
        juce::SystemClipboard::copyTextToClipboard (text);
        return true;
    }

    // getScreenPosition already divides by the desktop scale factor.
    juce::Point<float> mousePosition() override
    {
        return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    }

    void focusWindowOf (juce::Component& topLevel) override
    {
        if (auto* peer = topLevel.getPeer())
            peer->grabFocus();
    }
};
} // namespace

std::shared_ptr<DesktopServices> makeLinuxDesktopServices()
{
    return std::make_shared<LinuxDesktopServices>();
}
