#include "plugin/editor/DuoflectEditor.h"

#include "plugin/editor/NativeRegistry.h"
#include "plugin/editor/SettingsFiles.h"
#include "plugin/processor/DuoflectProcessor.h"

namespace
{
juce::RangedAudioParameter& parameterOf (DuoflectProcessor& processor, const char* id)
{
    // Each id passed here must exist in the processor's parameter tree.
    auto* parameter = processor.parameters.getParameter (id);
    jassert (parameter != nullptr);
    return *parameter;
}
} // namespace

DuoflectEditor::DuoflectEditor (DuoflectProcessor& processorToEdit, std::shared_ptr<DesktopServices> desktop)
    : juce::AudioProcessorEditor (processorToEdit),
      duoflectProcessor (processorToEdit),
      desktopServices (std::move (desktop)),
      tutorialState (settings::settingsFolder (processorToEdit.platform().folders())),
      parameterIndexReceiver (processorToEdit.getParameters().size()),
      toggleAttachment (parameterOf (processorToEdit, "streamActive"), toggleRelay, processorToEdit.parameters.undoManager),
      gainAttachment (parameterOf (processorToEdit, "gainDb"), gainRelay, processorToEdit.parameters.undoManager),
      gainBAttachment (parameterOf (processorToEdit, "gainBDb"), gainBRelay, processorToEdit.parameters.undoManager)
{
    // On the web path the stored window size applies and the constructor returns before any
    // fallback panel is made, so exactly one of browser and fallbackPanel is ever set.
    if (desktopServices->webViewUsable())
    {
        makeBrowser();
        const auto size = windowsize::storedSize (platform().folders());
        setBounds (getX(), getY(), size.width, size.height);
        loadRootPageOnce();
        return;
    }

    // The callbacks capture the shared DesktopServices, not the editor.
    fallbackPanel = std::make_unique<WebViewUnavailable> (
        [desktop = desktopServices] (const juce::String& address) { desktop->openExternal (address); },
        [desktop = desktopServices] (const juce::String& text) { return desktop->copyToClipboard (text); });
    fallbackPanel->setDetails (buildSupportDetails (desktopServices->webKitFound(), desktopServices->displayOpen()));
    addAndMakeVisible (*fallbackPanel);
    setSize (WebViewUnavailable::panelWidth, WebViewUnavailable::panelHeight);
}

// The attachments go before the browser, the relays after it.
DuoflectEditor::~DuoflectEditor()
{
    // A rebuild still waiting on its timer sees the false flag and does nothing.
    pageAlive->store (false);
    tutorialState.release();
}

platform::Platform& DuoflectEditor::platform()
{
    return duoflectProcessor.platform();
}

void DuoflectEditor::parentHierarchyChanged()
{
    // Repeating this is harmless: after the first load, pageLoaded makes each call do nothing
    // until a rebuild clears it.
    loadRootPageOnce();
}

void DuoflectEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void DuoflectEditor::resized()
{
    if (fallbackPanel != nullptr)
        fallbackPanel->setBounds (getLocalBounds());
    else if (browser != nullptr)
        browser->setBounds (getLocalBounds());
}

int DuoflectEditor::getControlParameterIndex (juce::Component&)
{
    return parameterIndexReceiver.getControlParameterIndex();
}

void DuoflectEditor::loadRootPageOnce()
{
    // In fallback mode there is no browser, so nothing is loaded.
    if (pageLoaded || browser == nullptr)
        return;
    pageLoaded = true;
    browser->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
}

void DuoflectEditor::makeBrowser()
{
    // The first opener hands addresses to the desktop's default handler, the second to the
    // processor's players as background videos.
    navigation::Openers openers {
        [desktop = desktopServices] (const juce::String& address) { desktop->openExternal (address); },
        [&players = duoflectProcessor.getEnvironment().players()] (const juce::String& address)
        { players.openYouTubeVideoInBackground (address); }
    };
    browser = std::make_unique<SinglePageBrowser> (makeWebOptions (*this), std::move (openers));
    addAndMakeVisible (*browser);
}

int DuoflectEditor::resizeWindow (const juce::String& step)
{
    return windowsize::resizeStep (drag, step, desktopServices->mousePosition(), *this, platform().folders());
}

int DuoflectEditor::setGuiScale (int requestedIndex)
{
    const auto index = windowsize::applyPreset (requestedIndex, *this, platform().folders());
    loadRootPageOnce();
    // Several calls within the delay rebuild once: the first rebuild turns the
    // flag they all captured false.
    juce::Timer::callAfterDelay (rebuildDelayMs, [safeThis = juce::Component::SafePointer<DuoflectEditor> (this), flag = pageAlive] {
        if (safeThis != nullptr && flag->load())
            safeThis->rebuildPage();
    });
    return index;
}

// The old browser goes before the new one is made: JUCE's relays forget the
// browser they serve when any browser is destroyed.
void DuoflectEditor::rebuildPage()
{
    if (browser == nullptr)
        return;
    // The tutorial state and the old flag are let go first, so any delayed rebuild still queued
    // against the old page finds its flag false.
    tutorialState.release();
    pageAlive->store (false);
    pageAlive = std::make_shared<std::atomic<bool>> (true);
    browser.reset();
    // Cleared so that loadRootPageOnce loads the root page into the new browser.
    pageLoaded = false;
    makeBrowser();
    // The new browser gets bounds here, because resized() runs only when the editor's own size
    // changes.
    browser->setBounds (getLocalBounds());
    loadRootPageOnce();
}

void DuoflectEditor::releaseKeyboardFocusToHost()
{
    desktopServices->focusWindowOf (*getTopLevelComponent());
}

juce::WebBrowserComponent::Options DuoflectEditor::withRelays (const juce::WebBrowserComponent::Options& options)
{
    // Each relay and the index receiver add their options to the browser's, so the page can drive
    // the toggle, both gains and the control parameter index.
    return options.withOptionsFrom (toggleRelay)
        .withOptionsFrom (gainRelay)
        .withOptionsFrom (gainBRelay)
        .withOptionsFrom (parameterIndexReceiver);
}
