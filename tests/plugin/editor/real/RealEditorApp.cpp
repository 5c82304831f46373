// The real editor once, in WebKitGTK under an X server: the page comes from
// the plug-in's resource scheme, announces its natives, calls one that answers
// at once and one that answers later, moves the A/B parameter through its
// relay, hears a gain change after a size-preset rebuild, cannot navigate
// away, hands a video page to the players' background opener, and has its own
// calls of the natives answered; then it shows the title of a playing scripted
// MPRIS player on a private session bus and A's meter moving under a tone run
// through the processor; texts in any script cross between the page and the
// natives both ways unchanged, and the page's own documents read as UTF-8;
// messages and scripts' results nested deeper than the bridge allows (up to
// 100,000 levels) are refused without a crash (calls among them answered
// null), so are calls with a NUL or half of a surrogate pair in a text and a
// 100 KB track link, and calls go on after them;
// the main view with A and with B selected and the tour's preview step are
// checked as a user sees them, so are a long title's row, a native tooltip by
// a hovered control and none over it while pressed (real X pointer input),
// no tooltip from before a click after it (the loop button's old state, the
// loudness chip's over its opened panel) while the page is slow with the click,
// the preview list's last preset whole after the keys and after the wheel at three sizes,
// the whole "Gain match" label at three sizes, B's level bar on the screen
// after B -> A, keyboard focus rings, the open loop timings, and the
// loudness panel's A side reading a generated mix; then, with that panel left open, its settings sheet is
// opened on the pass-through page, as a user goes there. A JUCE application,
// so that JUCE runs WebKit in a child made from this program.
// Usage: editor_webkit_test <screenshot.png>  (the sheet's pass-through page goes to <screenshot>-settings.png,
// the key states' to <screenshot>-main-a.png, -main-b.png, -tour-preview.png, -long-title-end.png,
// -tooltip-hover.png, -tooltip-pressed.png, -tooltip-loop-off.png, -tooltip-loop-on.png, -tooltip-loudness-opened.png,
// -gain-label.png, -preview-list-end.png, -preview-list-wheel-end-<width>.png, -b-bar-standing.png, -b-bar-fallen.png,
// -focus-np-artwork-box.png, -focus-gain-slider.png, -loop-timings-open.png and -loudness-mix.png)
#include "RealEditorApp.h"
#include "host/EditorWindow.h"
#include "platform/AacTransform.h"

#include <cmath>
#include <iostream>

void RealEditorApp::initialise (const juce::String& commandLine)
{
    screenshot = juce::File::getCurrentWorkingDirectory().getChildFile (commandLine.unquoted().trim());
    // No music app of the machine's is reached: the session bus is the
    // test's own, with one scripted player on it. GTK's accessibility
    // bridge would start its own bus from it: not here.
    setenv ("NO_AT_BRIDGE", "1", 1);
    bus = std::make_unique<PrivateSessionBus>();
    if (! bus->isRunning())
        return fail ("no private session bus");
    player = std::make_unique<ScriptedMprisPlayer> (bus->address, "spotify", playingSong());
    if (! player->isOnBus())
        return fail ("the scripted player is not on the bus");
    // Settings and logs in a folder of the test's own; the update check
    // goes to a closed loopback port, never out.
    setenv ("XDG_CONFIG_HOME", settings.getFullPathName().toRawUTF8(), 1);
    setenv ("TMPDIR", settings.getFullPathName().toRawUTF8(), 1);
    setenv ("https_proxy", "http://127.0.0.1:9", 1);
    setenv ("HTTPS_PROXY", "http://127.0.0.1:9", 1);
    if (! installRecordingXdgOpen())
        return fail ("cannot install the xdg-open stand-in");

    environment = std::make_shared<ProcessorEnvironment> (std::shared_ptr<platform::Platform> (platform::makeLinuxPlatform()),
                                                          [] { return platform::makeLinuxAacTransforms(); });
    processor = std::make_unique<DuoflectProcessor> (environment);
    startAudio();
    pluginhost::makeWindowManagerAtoms();
    window = std::make_unique<juce::DocumentWindow> ("Duo Flect", juce::Colours::black, 0);
    window->setUsingNativeTitleBar (false);
    window->setTitleBarHeight (0);
    editor = new DuoflectEditor (*processor, desktop);
    window->setContentOwned (editor, true);
    window->setTopLeftPosition (0, 0);
    window->setVisible (true);
    if (editor->getBrowser() == nullptr)
        return fail ("the editor shows its fallback panel: no web view here");

    checks = std::make_unique<PageChecks> (withKeyStates (makeSteps()), [this] { forgetEarlierAnswers(); }, [this] (bool ok, juce::String failed) {
        if (! ok)
            return fail ("check failed: " + failed + " (page: " + lastResult + ", editor width "
                         + juce::String (editor->getWidth()) + ")");
        if (! pluginhost::saveScreenshot (*window, screenshot))
            return fail ("cannot save " + screenshot.getFullPathName());
        std::cout << "screenshot: " << screenshot.getFullPathName() << std::endl;
        // Not from inside the finishing checks: they are replaced.
        juce::MessageManager::callAsync ([this] { checkSettingsSheet(); });
    });
}

void RealEditorApp::shutdown()
{
    checks.reset();
    helperStandIn.reset();
    window.reset();
    stopAudio();
    processor.reset();
    player.reset();
    bus.reset();
    settings.deleteRecursively();
}

ScriptedMprisPlayer::State RealEditorApp::playingSong()
{
    ScriptedMprisPlayer::State state;
    state.title = "Glass Harbour (Reference Master)";
    state.artists = { "The Comparators" };
    state.album = "Level Ground";
    state.desktopEntry = "spotify";
    state.status = "Playing";
    state.lengthUs = 245'000'000;
    state.positionUs = 84'000'000;
    return state;
}

// A tone whose level swells and fades every 2.5 s, played through the
// processor in real time, so A's meters move. The swell and the tone both
// end whole cycles at 2.5 s, so the loop has no seam.
void RealEditorApp::startAudio()
{
    constexpr double rate = 48000.0;
    constexpr int frames = 480;
    const auto length = (int) (2.5 * rate);
    swellingTone.setSize (2, length);
    for (int i = 0; i < length; ++i)
    {
        const auto t = i / rate;
        const auto level = 0.03 + 0.45 * (0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * t / 2.5));
        const auto tone = std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t);
        swellingTone.setSample (0, i, (float) (level * tone));
        swellingTone.setSample (1, i, (float) (level * 0.6 * tone));
    }
    processor->prepareToPlay (rate, frames);
    audio = std::make_unique<pluginhost::RealtimePlayback> (*processor, swellingTone, rate, frames);
}

// Links the plug-in hands to xdg-open itself (not through the desktop
// services) land in a file instead of a browser.
bool RealEditorApp::installRecordingXdgOpen()
{
    const auto bin = settings.getChildFile ("bin");
    const auto standIn = bin.getChildFile ("xdg-open");
    if (! bin.createDirectory()
        || ! standIn.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + xdgOpened.getFullPathName() + "'\n", false, false, nullptr)
        || ! standIn.setExecutePermission (true))
        return false;
    setenv ("PATH", (bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {})).toRawUTF8(), 1);
    return true;
}

void RealEditorApp::fail (const juce::String& message)
{
    std::cerr << "editor_webkit_test: " << message << std::endl;
    finish (1);
}

void RealEditorApp::finish (int code)
{
    setApplicationReturnValue (code);
    juce::MessageManager::callAsync ([] { quit(); });
}

START_JUCE_APPLICATION (RealEditorApp)
