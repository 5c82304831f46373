#include "plugin/editor/DesktopServices.h"

#include "platform/linux/LinuxProcesses.h"

namespace
{
// JUCE's web view process loads WebKitGTK and GTK by these unversioned
// names. They are looked for, not loaded: loading WebKit here would start its
// threads in the host, and unloading it again would pull code from under them.
bool libraryInstalled (const char* name)
{
    juce::StringArray folders;
    folders.addTokens (juce::SystemStats::getEnvironmentVariable ("LD_LIBRARY_PATH", {}), ":", {});
    folders.addArray ({ "/usr/local/lib", "/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu", "/usr/lib", "/lib" });
    for (const auto& folder : folders)
        if (folder.isNotEmpty() && juce::File (folder).getChildFile (name).existsAsFile())
            return true;
    return false;
}

class LinuxDesktopServices : public DesktopServices
{
public:
    bool webKitFound() override
    {
        return (libraryInstalled ("libwebkit2gtk-4.1.so") || libraryInstalled ("libwebkit2gtk-4.0.so"))
            && libraryInstalled ("libgtk-3.so");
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
