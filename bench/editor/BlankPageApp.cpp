// The comparison for the editor's CPU bench: the same web view (JUCE's
// WebBrowserComponent on WebKitGTK, run in a child process, served from a
// resource provider with the native bridge on) in a window of the editor's
// size, showing an empty page.
// Usage: editor_blank_page <width> <height>
#include "host/EditorWindow.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace
{
// Every request to the resource provider, whatever its path, gets the same page: a black, empty
// HTML body sent as text/html, with the native bridge switched on as in the editor.
juce::WebBrowserComponent::Options emptyPageOptions()
{
    return juce::WebBrowserComponent::Options {}
        .withNativeIntegrationEnabled()
        .withResourceProvider ([] (const juce::String&) -> std::optional<juce::WebBrowserComponent::Resource> {
            const juce::String page ("<!doctype html><html><body style=\"background:#000\"></body></html>");
            // The bytes are the page's UTF-8 text, getNumBytesAsUTF8 long, so no terminating null
            // is sent.
            return juce::WebBrowserComponent::Resource { std::vector<std::byte> (
                                                             reinterpret_cast<const std::byte*> (page.toRawUTF8()),
                                                             reinterpret_cast<const std::byte*> (page.toRawUTF8()) + page.getNumBytesAsUTF8()),
                                                         "text/html" };
        });
}

class EmptyPageWindow : public juce::DocumentWindow
{
public:
    EmptyPageWindow (int width, int height)
        : juce::DocumentWindow ("empty page", juce::Colours::black, 0)
    {
        // With no title bar, the window is exactly the browser's size, since setContentNonOwned
        // with true resizes it to fit its content.
        setUsingNativeTitleBar (false);
        setTitleBarHeight (0);
        browser.setSize (width, height);
        setContentNonOwned (&browser, true);
        setTopLeftPosition (0, 0);
        setVisible (true);
        // Loads the provider's root only after the window is shown; the provider answers that path
        // with the empty page.
        browser.goToURL (browser.getResourceProviderRoot());
    }

    // The window does not own the browser, and the browser member is destroyed before
    // DocumentWindow's destructor runs, so the window lets go of it here first.
    ~EmptyPageWindow() override { clearContentComponent(); }

    // Closing the window does nothing; only a quit ends the program.
    void closeButtonPressed() override {}

private:
    juce::WebBrowserComponent browser { emptyPageOptions() };
};

class BlankPageApp : public juce::JUCEApplicationBase
{
public:
    const juce::String getApplicationName() override { return "editor_blank_page"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}
    void suspended() override {}
    void resumed() override {}
    void systemRequestedQuit() override { quit(); }
    void unhandledException (const std::exception*, const juce::String&, int) override {}

    // The first two tokens are the width and height. A missing or non-numeric token reads as 0, so
    // "650" alone exits with code 2 and no window. "650 234" opens a 650 x 234 window.
    void initialise (const juce::String& commandLine) override
    {
        const auto args = juce::StringArray::fromTokens (commandLine, true);
        const auto width = args[0].getIntValue();
        const auto height = args[1].getIntValue();
        if (width <= 0 || height <= 0)
        {
            setApplicationReturnValue (2);
            quit();
            return;
        }
        pluginhost::makeWindowManagerAtoms();
        window = std::make_unique<EmptyPageWindow> (width, height);
    }

    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<EmptyPageWindow> window;
};
} // namespace

START_JUCE_APPLICATION (BlankPageApp)
