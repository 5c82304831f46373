/*
 * Declares the plug-in editor, a JUCE editor that shows one web page and also serves as the
 * EditorBridge the page's natives reach and as the SizedWindow that window sizing drives. The
 * bridge methods hand out the processor, the desktop services, the tutorial state and the shared
 * page-alive flag. Sizing reads the component's width and height and writes them back through
 * setBounds. Parameter traffic runs through three named relays, each paired with a parameter
 * attachment declared after it.
 */
#pragma once

#include "plugin/editor/DesktopServices.h"
#include "plugin/editor/EditorBridge.h"
#include "plugin/editor/ParameterIndexReceiver.h"
#include "plugin/editor/SinglePageBrowser.h"
#include "plugin/editor/TutorialState.h"
#include "plugin/editor/WebViewUnavailable.h"
#include "plugin/editor/WindowSizing.h"

#include <juce_audio_processors/juce_audio_processors.h>

class DuoflectProcessor;

// The plug-in's window: one web page, served from the plug-in, that talks to
// the processor through the natives and three parameter relays. Its size
// changes only through the page's natives; the host follows.
class DuoflectEditor : public juce::AudioProcessorEditor,
                       private EditorBridge,
                       private windowsize::SizedWindow
{
public:
    static constexpr int rebuildDelayMs = 400;

    DuoflectEditor (DuoflectProcessor& processor, std::shared_ptr<DesktopServices> desktop);
    ~DuoflectEditor() override;

    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    int getControlParameterIndex (juce::Component&) override;

    // For the window test: the web view, or null in fallback mode.
    SinglePageBrowser* getBrowser() const { return browser.get(); }
    WebViewUnavailable* getFallbackPanel() const { return fallbackPanel.get(); }

private:
    // EditorBridge
    DuoflectProcessor& processor() override { return duoflectProcessor; }
    platform::Platform& platform() override;
    // Dereferences the shared pointer given to the constructor, so that pointer must not be null.
    DesktopServices& desktop() override { return *desktopServices; }
    TutorialState& tutorial() override { return tutorialState; }
    PageAliveFlag pageAliveFlag() override { return pageAlive; }
    int resizeWindow (const juce::String& step) override;
    int setGuiScale (int requestedIndex) override;
    void releaseKeyboardFocusToHost() override;
    juce::WebBrowserComponent::Options withRelays (const juce::WebBrowserComponent::Options& options) override;

    // SizedWindow
    windowsize::Size currentSize() const override { return { getWidth(), getHeight() }; }
    // Keeps the current x and y and changes only width and height; setBounds then leads JUCE to
    // call resized() when the size differs.
    void applySize (windowsize::Size size) override { setBounds (getX(), getY(), size.width, size.height); }

    void loadRootPageOnce();
    void makeBrowser();
    void rebuildPage();

    DuoflectProcessor& duoflectProcessor;
    windowsize::GripDrag drag;
    bool pageLoaded = false;
    // Shared with whoever copies it through pageAliveFlag, so a holder can still read it after the
    // editor is gone; each editor starts with its own flag set to true.
    PageAliveFlag pageAlive = std::make_shared<std::atomic<bool>> (true);
    std::shared_ptr<DesktopServices> desktopServices;
    TutorialState tutorialState;
    std::unique_ptr<WebViewUnavailable> fallbackPanel;
    // The names given here are the identifiers the page uses to find each relay.
    juce::WebToggleButtonRelay toggleRelay { "streamActiveToggle" };
    juce::WebSliderRelay gainRelay { "gainSlider" };
    juce::WebSliderRelay gainBRelay { "gainBSlider" };
    ParameterIndexReceiver parameterIndexReceiver;
    std::unique_ptr<SinglePageBrowser> browser;
    // Declared after the relays and the browser, so C++ constructs the attachments later and
    // destroys them first, and an attachment never outlives the relay it drives.
    juce::WebToggleButtonParameterAttachment toggleAttachment;
    juce::WebSliderParameterAttachment gainAttachment;
    juce::WebSliderParameterAttachment gainBAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DuoflectEditor)
};
