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
// the whole "Gain match" label at three sizes, B's level bar on the screen
// after B -> A, keyboard focus rings, the open loop timings, and the
// loudness panel's A side reading a generated mix; then, with that panel left open, its settings sheet is
// opened on the pass-through page, as a user goes there. A JUCE application,
// so that JUCE runs WebKit in a child made from this program.
// Usage: editor_webkit_test <screenshot.png>  (the sheet's pass-through page goes to <screenshot>-settings.png,
// the key states' to <screenshot>-main-a.png, -main-b.png, -tour-preview.png, -long-title-end.png,
// -tooltip-hover.png, -tooltip-pressed.png, -gain-label.png, -b-bar-standing.png, -b-bar-fallen.png,
// -focus-np-artwork-box.png, -focus-gain-slider.png, -loop-timings-open.png and -loudness-mix.png)
#include "PageChecks.h"
#include "TestPointer.h"
#include "host/EditorWindow.h"
#include "host/MixGenerator.h"
#include "host/RealtimePlayback.h"
#include "plugin/editor/DuoflectEditor.h"
#include "plugin/processor/DuoflectProcessor.h"
#include "plugin/processor/PassThroughFlags.h"
#include "plugin/processor/SettingsFolder.h"
#include "plugin/processor/SupportLog.h"

#include "platform/AacTransform.h"
#include "shared/SectionOpeners.h"
#include "shared/SharedField.h"
#include "tests/support/PlainApplication.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/ScriptedMprisPlayer.h"

#include <cmath>
#include <iostream>

namespace
{
// The real desktop, except that links are recorded instead of opened.
class RecordingLinuxDesktop : public DesktopServices
{
public:
    bool webKitFound() override { return real->webKitFound(); }
    bool displayOpen() override { return real->displayOpen(); }
    void openExternal (const juce::String& address) override { opened.add (address); }
    bool copyToClipboard (const juce::String& text) override { return real->copyToClipboard (text); }
    juce::Point<float> mousePosition() override { return real->mousePosition(); }
    void focusWindowOf (juce::Component& topLevel) override { real->focusWindowOf (topLevel); }

    std::shared_ptr<DesktopServices> real = makeLinuxDesktopServices();
    juce::StringArray opened;
};

// An audio helper that answers but cannot capture one app on this system:
// it keeps the ring's helper stamp fresh, with capture unsupported.
class HelperThatCannotCapture : private juce::Timer
{
public:
    explicit HelperThatCannotCapture (platform::Platform& platformToUse) : platform (platformToUse)
    {
        stamp();
        startTimer (100);
    }

    ~HelperThatCannotCapture() override { stopTimer(); }

private:
    void timerCallback() override { stamp(); }

    void stamp()
    {
        if (! ring)
            ring = shared::openAudioRing (platform.sections());
        if (! ring)
            return;
        shared::storeShared (ring->captureSupported, 0u);
        shared::storeShared (ring->capturePermitted, 0u);
        shared::storeShared (ring->helperStampMs, platform.clock().preciseMs());
    }

    platform::Platform& platform;
    shared::MappedSection<shared::AudioRingSection> ring;
};

class RealEditorApp : public PlainApplication, private PageAnswers
{
public:
    const juce::String getApplicationName() override { return "editor_webkit_test"; }

    void initialise (const juce::String& commandLine) override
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

    void shutdown() override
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

private:
    juce::WebBrowserComponent* pageBrowser() override { return editor != nullptr ? editor->getBrowser() : nullptr; }

    static ScriptedMprisPlayer::State playingSong()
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
    void startAudio()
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

    void stopAudio() { audio.reset(); }

    // Links the plug-in hands to xdg-open itself (not through the desktop
    // services) land in a file instead of a browser.
    bool installRecordingXdgOpen()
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

    static juce::String invoke (const juce::String& name, const juce::String& params, int id)
    {
        return "window.__JUCE__.backend.emitEvent('__juce__invoke', {name: '" + name + "', params: " + params
             + ", resultId: " + juce::String (id) + "})";
    }

    std::vector<PageChecks::Step> makeSteps()
    {
        auto& streamActive = *processor->parameters.getParameter ("streamActive");
        auto& gain = *processor->parameters.getParameter ("gainDb");
        const juce::String collect =
            "(window.__answers = {}, window.__JUCE__.backend.addEventListener('__juce__complete', "
            "e => { if (e.promiseId >= 9000) window.__answers[e.promiseId] = JSON.stringify(e.result); }), 'listening')";
        return {
            expect ("page from the resource scheme", "location.href.startsWith('" + juce::WebBrowserComponent::getResourceProviderRoot()
                        + "') && document.documentElement.classList.contains('interface-ready')", "true"),
            expect ("54 natives announced", "window.__JUCE__.initialisationData.__juce__functions.length", "54"),
            expect ("listening for answers", collect, "listening"),
            expect ("a native answering at once", "(" + invoke ("getGuiScale", "[]", 9001) + ", window.__answers[9001])", "1"),
            expect ("a native answering later", "(window.__asked || (window.__asked = (" + invoke ("checkForUpdate", "[]", 9002)
                        + ", true)), window.__answers[9002])", "{\"available\":false,\"latest\":\"\"}"),
            { "the A/B relay reaches the parameter",
              [this] { evaluate ("window.__JUCE__.backend.emitEvent('__juce__togglestreamActiveToggle', {eventType: 'valueChanged', value: true})"); },
              [&streamActive] { return streamActive.getValue() > 0.5f; } },
            { "a size preset rebuilds the page",
              [this] { evaluate (invoke ("setGuiScale", "[2]", 9003)); },
              [this] {
                  if (lastResult == "true" && editor->getWidth() == 780)
                      return true;
                  evaluate ("String(document.documentElement.classList.contains('interface-ready') && !window.__answers)");
                  return false;
              } },
            expect ("listening to the gain after the rebuild",
                    "(window.__gain = null, window.__JUCE__.backend.addEventListener('__juce__slidergainSlider', "
                    "e => { if (e.eventType === 'valueChanged') window.__gain = e.value; }), 'listening')", "listening"),
            expect ("a gain change reaches the rebuilt page", "window.__gain !== null && Math.abs(window.__gain - (-6)) < 0.01", "true",
                    [&gain] { gain.setValueNotifyingHost (gain.convertTo0to1 (-6.0f)); }),
            { "an outside navigation goes to the desktop",
              [this] { evaluate ("location.href = 'https://example.org/elsewhere'"); },
              [this] { return desktop->opened.contains ("https://example.org/elsewhere"); } },
            { "a video page opens through the players' background opener",
              [this] { evaluate ("location.href = '" + videoPage + "'"); },
              [this] { return xdgOpened.loadFileAsString() == videoPage + "\n"; } },
            expect ("the page stays on its own documents", "location.protocol + (window.__gain !== undefined)", "juce:true"),
            expect ("the page's own calls of the meter, player and setting natives resolve with JSON",
                    "(window.__natives || (window.__natives = 'pending', " + pageCallsOfNatives() + ", 'pending'))", "all 38 answered"),
            // The video page and the natives above paused the player; it plays again.
            expect ("the playing player's title shows", "document.getElementById('np-title').textContent + ' ' + "
                    "document.getElementById('np-playpause-btn').dataset.icon", "Glass Harbour (Reference Master) pause",
                    [this] { player->update ([] (auto& state) { state.status = "Playing"; }); }),
            expect ("A's meter moves", meterMoves(), "moved"),
            expectCharacters ("a title and artist in any script reach the card",
                              "document.getElementById('np-title').textContent + '|' + document.getElementById('np-artist').textContent",
                              worldTitle() + "|" + worldArtist() + " - " + worldAlbum(),
                              [this] {
                                  player->update ([] (auto& state) {
                                      state.title = worldTitle().toStdString();
                                      state.artists = { worldArtist().toStdString() };
                                      state.album = worldAlbum().toStdString();
                                  });
                              }),
            expect ("listening for answers in the rebuilt page", collect, "listening"),
            { "saved songs in any script reach their file",
              [this] { evaluate (invoke ("setSavedTracks", "[" + asciiLiteral (worldSavedTracks()) + "]", 9010)); },
              [this] {
                  evaluate ("String(window.__answers[9010])");
                  return lastResult == "true" && savedTracksFile().loadFileAsString() == worldSavedTracks();
              } },
            expectCharacters ("the saved songs read back as stored",
                              "(window.__answers[9011] === undefined ? (" + invoke ("getSavedTracks", "[]", 9011)
                                  + ", '') : JSON.parse(window.__answers[9011]))",
                              worldSavedTracks()),
            { "a support line in any script reaches the log",
              [this] { evaluate (invoke ("supportLog", "[" + asciiLiteral (worldLogLine()) + "]", 9012)); },
              [this] {
                  evaluate ("String(window.__answers[9012] !== undefined)");
                  if (lastResult != "true")
                      return false;
                  for (const auto& line : juce::StringArray::fromLines (supportlog::logFile (environment->platform().folders()).loadFileAsString()))
                      if (line.endsWith ("  " + worldLogLine()))
                          return true;
                  return false;
              } },
            expect ("the page's documents read as UTF-8", "document.characterSet", "UTF-8"),
            expectCharacters ("the page's own texts read as written", "document.getElementById('sync-btn').title",
                              juce::String::fromUTF8 ("Sync \u00b7 B always starts from the red line")),
            deepResultFails (1000),
            deepResultFails (100000),
            expect ("calls nested deeper than the bridge allows are refused with null, the event is dropped, and a plain call after them answers",
                    "(window.__deepSent || (window.__deepSent = (" + deeplyNestedMessages (9020) + ", " + invoke ("getGuiScale", "[]", 9022)
                        + ", true)), window.__answers[9022] === undefined ? 'waiting' : "
                          "[9020, 9021].map(id => id + ':' + window.__answers[id]).join())",
                    "9020:null,9021:null"),
            expect ("calls with text a String cannot hold, through the page's own path, are refused with null",
                    "(window.__oddSent || (window.__oddSent = (" + invoke ("getGuiScale", "['a\\u0000b']", 9025) + ", "
                        + invoke ("getGuiScale", "['a\\ud800b']", 9026) + ", " + invoke ("getGuiScale", "['\\udc00']", 9027)
                        + ", true)), [9025, 9026, 9027].map(id => id + ':' + window.__answers[id]).join())",
                    "9025:null,9026:null,9027:null"),
            expect ("a 100 KB track link is refused with null at once",
                    "(window.__longLinkSent || (window.__longLinkSent = (" + invoke ("playTrackUri", "['spotify:track:' + 'a'.repeat(100000), 'T', 'A']", 9028)
                        + ", true)), String(window.__answers[9028]))",
                    "null"),
            expect ("a native call answers after them all",
                    "(window.__askedAfterDeep || (window.__askedAfterDeep = (" + invoke ("getGuiScale", "[]", 9024)
                        + ", true)), String(window.__answers[9024] !== undefined))",
                    "true"),
        };
    }

    // A script whose result nests `levels` deep: WebKit itself refuses the
    // deepest, JUCE's bridge anything beyond the page's limit.
    PageChecks::Step deepResultFails (int levels)
    {
        return { "a script's result nested " + juce::String (levels) + " levels deep answers as a failure",
                 [this, levels] {
                     lastResult = {};
                     evaluate ("(() => { let a = []; for (let i = 0; i < " + juce::String (levels) + "; ++i) a = [a]; return a; })()");
                 },
                 [this] { return lastResult == "error"; } };
    }

    // Deep messages a page can send JUCE's bridge: a native call whose
    // argument is nested 100,000 levels deep as raw text, an event whose
    // payload is, and a call through the page's usual path with an argument
    // 1,000 levels deep (the engine's own JSON refuses the deeper one); the
    // calls get the ids `firstId` and the next.
    static juce::String deeplyNestedMessages (int firstId)
    {
        const juce::String deep = "'['.repeat(100000) + ']'.repeat(100000)";
        return "window.__JUCE__.postMessage('{\"eventId\":\"__juce__invoke\",\"payload\":{\"name\":\"getGuiScale\",\"params\":[' + "
                 + deep + " + '],\"resultId\":" + juce::String (firstId) + "}}')"
             + ", window.__JUCE__.postMessage('{\"eventId\":\"__juce__slidergainSlider\",\"payload\":' + " + deep + " + '}')"
             + ", " + invoke ("getGuiScale", "[JSON.parse('['.repeat(1000) + ']'.repeat(1000))]", firstId + 1);
    }

    // Texts from outside ASCII: accented Latin, a dash, and two CJK characters.
    static juce::String worldTitle() { return juce::String::fromUTF8 ("Caf\u00e9 Society \u2014 No\u00ebl"); }
    static juce::String worldArtist() { return juce::String::fromUTF8 ("Sigur R\u00f3s"); }
    static juce::String worldAlbum() { return juce::String::fromUTF8 ("\u6771\u4eac"); }
    static juce::String worldSavedTracks()
    {
        return "[{\"title\":\"" + worldTitle() + "\",\"artist\":\"" + worldArtist() + "\",\"album\":\"" + worldAlbum() + "\"}]";
    }
    static juce::String worldLogLine() { return "now playing " + worldTitle() + " / " + worldAlbum(); }

    juce::File savedTracksFile() { return settings::settingsFile (environment->platform().folders(), "saved-tracks.json"); }

    // A JavaScript string literal that is ASCII itself, so that only the page's
    // own call carries the text's characters to the natives.
    static juce::String asciiLiteral (const juce::String& text)
    {
        juce::String literal ("'");
        for (auto c : text)
            literal << (c < 0x80 && c != '\'' && c != '\\' ? juce::String::charToString (c)
                                                            : "\\u" + juce::String::toHexString ((int) c).paddedLeft ('0', 4));
        return literal + "'";
    }

    // The text's characters as code points: what the page holds, checked
    // without trusting the way back to carry the characters themselves.
    static juce::String codePoints (const juce::String& text)
    {
        juce::StringArray points;
        for (auto c : text)
            points.add (juce::String ((int) c));
        return points.joinIntoString (",");
    }

    PageChecks::Step expectCharacters (const juce::String& name, const juce::String& expression, const juce::String& expected,
                                       std::function<void()> before = {})
    {
        return expect (name, "Array.from(String(" + expression + ")).map(c => c.codePointAt(0)).join(',')", codePoints (expected),
                       std::move (before));
    }

    // What a user sees in the main view with A and with B selected, and at
    // the tour's preview step: each named element drawn, inside the stage and
    // topmost at its centre (the same test as the Chromium harness's), with a
    // screenshot of each state beside the main one.
    std::vector<PageChecks::Step> withKeyStates (std::vector<PageChecks::Step> steps)
    {
        const juce::String controls = "['#ab-toggle', '#np-prev-btn', '#np-playpause-btn', '#np-next-btn', '#np-progress-track', "
                                      "'#loop-toggle-btn', '#sync-btn', '#gain-field-input', '#gain-auto-btn', '#gain-reset-btn', "
                                      "'#preview-menu-btn', '#header-loudness-btn', '#unified-search-btn', '#settings-pick', "
                                      "'#lufs-value-a', '#lufs-value-b']";
        // As the host would: through the parameter.
        const auto selectSide = [this] (bool b) {
            return [this, b] { processor->parameters.getParameter ("streamActive")->setValueNotifyingHost (b ? 1.0f : 0.0f); };
        };
        steps.push_back (expect ("no tour over the main view",
                                 "(document.querySelector('.tutorial-card [data-action=\"close\"]')?.click(), "
                                 "document.querySelector('.tutorial-overlay') ? 'tour shown' : 'ok')",
                                 "ok"));
        steps.push_back (expect ("the main view with A selected is seen whole",
                                 "(!document.getElementById('panel-stack').classList.contains('sel-a') ? 'B selected' : " + seenOnStage (controls) + ")",
                                 "ok", selectSide (false)));
        steps.push_back (keyStateShot ("main-a"));
        steps.push_back (expect ("the main view with B selected is seen whole",
                                 "(!document.getElementById('panel-stack').classList.contains('sel-b') ? 'A selected' : " + seenOnStage (controls) + ")",
                                 "ok", selectSide (true)));
        steps.push_back (expect ("the caption is clear of B's bar", captionClearOfBar(), "ok"));
        steps.push_back (keyStateShot ("main-b"));
        steps.push_back (expect ("the tour's preview step lights the column where it rests", previewStepLit(), "ok",
                                 [this] { evaluate ("document.getElementById('replay-tutorial').click()"); }));
        steps.push_back (keyStateShot ("tour-preview"));
        steps.push_back (expect ("the tour closes", "(document.querySelector('.tutorial-card [data-action=\"close\"]')?.click(), "
                                 "document.querySelector('.tutorial-overlay') ? 'tour shown' : 'ok')", "ok"));
        steps.push_back (expect ("\"Gain match\" comes back whole once the preview column has closed", gainLabelWhole(), "whole at 780"));
        steps.push_back (expect ("a long title ends before the transport and scrolls to its end", longTitleRow(), "ok",
                                 [this] { player->update ([] (auto& state) { state.title = longTitle().toStdString(); }); }));
        steps.push_back (keyStateShot ("long-title-end"));
        for (auto& step : tooltipSteps())
            steps.push_back (std::move (step));
        for (const auto& [preset, width] : { std::pair { 0, 540 }, std::pair { 3, 936 }, std::pair { 2, 780 } })
        {
            steps.push_back (rebuildAt (preset, width));
            steps.push_back (expect ("\"Gain match\" is drawn whole at " + juce::String (width), gainLabelWhole(), "whole at " + juce::String (width)));
        }
        steps.push_back (keyStateShot ("gain-label"));
        for (auto& step : levelBarSteps())
            steps.push_back (std::move (step));
        for (auto& step : controlsInUseSteps())
            steps.push_back (std::move (step));
        steps.push_back (expect ("the loudness panel's A side reads the mix", mixLoudnessRead(), "near", [this] { playMix(); }));
        steps.back().timeoutMs = 90000;
        steps.push_back (keyStateShot ("loudness-mix"));
        // The main screenshot follows at once: taken on a page that stands still.
        steps.push_back ({ "the page stands still", [this] { countStillFrames(); },
                           [this] { return stillFramesCounted(); } });
        return steps;
    }

    static juce::String longTitle() { return "Midnight Reference (Extended Club Mix With A Very Long Title Indeed)"; }

    // The title's line ends before the previous-track button; paused at the
    // far end of its scroll, the title's last letter sits at the line's end.
    static juce::String longTitleRow()
    {
        return R"js((() => {
  const span = document.getElementById('np-title');
  const line = span.parentElement;
  if (span.textContent !== ')js" + longTitle() + R"js(') return 'title ' + span.textContent;
  const prev = document.getElementById('np-prev-btn').getBoundingClientRect();
  if (line.getBoundingClientRect().right > prev.left + 0.5) return 'the line ends at ' + line.getBoundingClientRect().right + ', the transport starts at ' + prev.left;
  const motions = [...span.getAnimations(), ...line.getAnimations()];
  if (!span.classList.contains('scrolling') || motions.length === 0) return 'not scrolling';
  for (const motion of motions) { motion.pause(); motion.currentTime = motion.effect.getComputedTiming().duration * 0.9; }
  const end = span.getBoundingClientRect().right, lineEnd = line.getBoundingClientRect().right;
  return Math.abs(end - lineEnd) < 1 ? 'ok' : 'the title ends at ' + end + ', its line at ' + lineEnd;
})())js";
    }

    // The page rebuilt at a size preset: the new page is ready at the new width.
    PageChecks::Step rebuildAt (int preset, int width)
    {
        return { "the page rebuilt at " + juce::String (width),
                 [this, preset] {
                     evaluate ("(window.__rebuilding = true, " + invoke ("setGuiScale", "[" + juce::String (preset) + "]", 9020) + ", 'asked')");
                 },
                 [this, width] {
                     if (lastResult == "true" && editor->getWidth() == width)
                         return true;
                     evaluate ("String(document.documentElement.classList.contains('interface-ready') && !window.__rebuilding)");
                     return false;
                 } };
    }

    // The label's text lies inside the label's own box once the page font is
    // in and the label stands still, beside the gain field's value.
    static juce::String gainLabelWhole()
    {
        return R"js((() => {
  if (!document.fonts.check('500 9px "Plus Jakarta Sans"') || document.fonts.status !== 'loaded') return 'fonts loading';
  const row = document.querySelector('.gain-inline');
  if (row.classList.contains('preview-expanded')) return 'preview open';
  if (document.getElementById('gain-field-input').value !== '-6.0 dB') return 'field ' + document.getElementById('gain-field-input').value;
  const label = row.querySelector('.gain-inline-label');
  if (label.getAnimations().some((motion) => motion.playState === 'running')) return 'moving';
  const range = document.createRange();
  range.selectNodeContents(label);
  const text = range.getBoundingClientRect(), box = label.getBoundingClientRect();
  if (box.width < 1 || label.textContent !== 'Gain match') return 'label not drawn';
  if (text.left < box.left - 0.05 || text.right > box.right + 0.05) return 'cut: text ' + text.left.toFixed(2) + '..' + text.right.toFixed(2) + ' in ' + box.left.toFixed(2) + '..' + box.right.toFixed(2);
  return 'whole at ' + innerWidth;
})())js";
    }

    // The generated mix (-13.8 LUFS integrated) plays through A from now on.
    void playMix()
    {
        audio.reset();
        mix = pluginhost::generateMix (48000.0, 20.0);
        audio = std::make_unique<pluginhost::RealtimePlayback> (*processor, mix, 48000.0, 480);
    }

    // The loudness panel open and A's measurement reset once the mix plays:
    // its momentary reading moves, and after ten seconds the integrated
    // reading lies within 1 LU of the mix's.
    static juce::String mixLoudnessRead()
    {
        return R"js((() => {
  const panel = document.getElementById('loudness-centre');
  if (!panel.classList.contains('active')) { document.getElementById('header-loudness-btn').click(); return 'opening'; }
  const read = (name) => panel.querySelector('.loudness-side[data-side="a"] [data-reading="' + name + '"]').textContent;
  if (!window.__mixReset) { window.__mixReset = true; window.__momentary = new Set(); document.getElementById('loudness-reset-a').click(); return 'reset'; }
  window.__momentary.add(read('momentary'));
  const [minutes, seconds] = read('seconds').split(':').map(Number);
  if (minutes * 60 + seconds < 10) return 'measuring';
  if (window.__momentary.size < 2) return 'momentary stands at ' + read('momentary');
  const integrated = parseFloat(read('integrated'));
  return Math.abs(integrated - -13.8) <= 1 ? 'near' : 'integrated ' + read('integrated');
})())js";
    }

    // B's level bar as the screen shows it at 650 wide: standing while B is
    // heard, and gone once A is chosen with the pointer and the bar has
    // fallen, three times over. The level answers are the page's own calls,
    // answered here with B at -20 LUFS.
    std::vector<PageChecks::Step> levelBarSteps()
    {
        std::vector<PageChecks::Step> steps;
        steps.push_back (rebuildAt (1, 650));
        steps.push_back (expect ("the level answers carry a B reading", answerLevelsWithB(), "answering"));
        for (int round = 1; round <= 3; ++round)
        {
            const auto suffix = " (" + juce::String (round) + " of 3)";
            steps.push_back (expect ("B's bar stands while B is heard" + suffix,
                                     "document.getElementById('panel-stack').classList.contains('sel-b') && "
                                     "parseFloat(document.getElementById('lufs-meter-fill-b').style.height) > 50",
                                     "true", [this] { chooseSide (true); }));
            steps.push_back (barOnScreen ("B's bar is drawn" + suffix, [] (int lit, int area) { return lit > area / 3; }));
            if (round == 1)
                steps.push_back (keyStateShot ("b-bar-standing"));
            steps.push_back (locate ("#a-btn"));
            steps.push_back (expect ("A chosen with the pointer, B's bar has fallen in the page" + suffix,
                                     "document.getElementById('panel-stack').classList.contains('sel-a') && "
                                     "document.getElementById('lufs-meter-fill-b').style.height",
                                     "0%", [this] {
                                         clickLocated();
                                         // On over the reference card, away from the switch.
                                         pointer.moveTo (located.x + 260, located.y - 30);
                                     }));
            steps.push_back (barOnScreen ("the screen shows B's bar fallen" + suffix, [] (int lit, int) { return lit == 0; }));
            steps.back().timeoutMs = 6000;
        }
        steps.push_back (keyStateShot ("b-bar-fallen"));
        return steps;
    }

    void chooseSide (bool b) { processor->parameters.getParameter ("streamActive")->setValueNotifyingHost (b ? 1.0f : 0.0f); }

    // An element's box in window pixels: "x,y,w,h".
    static juce::String windowBoxOf (const juce::String& selector)
    {
        return "(() => { const stage = document.getElementById('stage'), box = document.querySelector('" + selector + "').getBoundingClientRect();"
               " const zoom = parseFloat(stage.style.zoom) || 1;"
               " const toWindow = Math.abs(stage.getBoundingClientRect().width - 540 * zoom) < Math.abs(stage.getBoundingClientRect().width - 540) ? 1 : zoom;"
               " return [box.left, box.top, box.width, box.height].map((v) => Math.round(v * toWindow)).join(','); })()";
    }

    // Finds where an element lies on the screen, into `located`.
    PageChecks::Step locate (const juce::String& selector)
    {
        return { "where " + selector + " lies on the screen", [this, selector] { evaluate (windowBoxOf (selector)); },
                 [this, selector] {
                     const auto parts = juce::StringArray::fromTokens (lastResult, ",", {});
                     if (parts.size() != 4 || ! pointer.isOpen())
                     {
                         evaluate (windowBoxOf (selector));
                         return false;
                     }
                     const auto origin = editor->getBrowser()->getScreenPosition();
                     located = { origin.x + parts[0].getIntValue(), origin.y + parts[1].getIntValue(), parts[2].getIntValue(), parts[3].getIntValue() };
                     return located.width > 0 && located.height > 0;
                 } };
    }

    void clickLocated()
    {
        pointer.moveTo (located.x + 1, located.y + 1);
        pointer.moveTo (located.x + located.width / 2, located.y + located.height / 2);
        pointer.setPressed (true);
        pointer.setPressed (false);
    }

    // What a user sees of controls in use: keyboard focus is ringed on the
    // cover and the gain slider, and the open loop timings leave the
    // transport and the timeline in view.
    std::vector<PageChecks::Step> controlsInUseSteps()
    {
        std::vector<PageChecks::Step> steps;
        for (const auto& [focusable, drawn] : { std::pair<juce::String, juce::String> { "#np-artwork-box", "#np-artwork-box" },
                                                std::pair<juce::String, juce::String> { "#gain-slider", "#gain-knob-row" } })
        {
            steps.push_back (expect ("keyboard focus on " + focusable,
                                     "(document.querySelector('" + focusable + "').focus({ focusVisible: true }), "
                                     "document.querySelector('" + focusable + "').matches(':focus-visible'))",
                                     "true"));
            steps.push_back (locate (drawn));
            steps.push_back (ringedInOrange ("keyboard focus on " + focusable + " is ringed in orange on the screen"));
            steps.push_back (keyStateShot ("focus-" + focusable.substring (1)));
        }
        steps.push_back (expect ("the open loop timings leave the transport and the timeline in view",
                                 "(document.getElementById('loop-timing-popover').hidden ? (document.getElementById('loop-toggle-btn')"
                                 ".dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true })), 'opening') : "
                                 "document.getAnimations().some((m) => m.playState === 'running' && m.effect?.getComputedTiming().endTime !== Infinity) ? 'moving' : "
                                     + seenOnStage ("['#loop-in-input', '#loop-out-input', '#np-prev-btn', '#np-playpause-btn', '#np-next-btn', "
                                                    "'#np-progress-track', '#loop-toggle-btn', '#sync-btn']")
                                     + ")",
                                 "ok"));
        steps.push_back (keyStateShot ("loop-timings-open"));
        steps.push_back (expect ("the loop timings close", "(document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })), "
                                 "document.querySelector('.timeline-loop-actions').classList.contains('timings-open'))", "false"));
        return steps;
    }

    // Orange pixels in and just round the located box, at least most of its perimeter.
    PageChecks::Step ringedInOrange (const juce::String& name)
    {
        return { name, [] {},
                 [this] {
                     const auto shot = screenshot.getSiblingFile (screenshot.getFileNameWithoutExtension() + "-focus-probe.png");
                     if (! pluginhost::saveScreenshot (*window, shot))
                         return false;
                     const auto image = juce::ImageFileFormat::loadFrom (shot);
                     const auto origin = window->getScreenPosition();
                     const auto area = juce::Rectangle<int> (located.x - origin.x, located.y - origin.y, located.width, located.height).expanded (4);
                     int orange = 0;
                     for (auto y = area.getY(); y < area.getBottom(); ++y)
                         for (auto x = area.getX(); x < area.getRight(); ++x)
                         {
                             const auto pixel = image.getPixelAt (x, y);
                             const int red = pixel.getRed(), green = pixel.getGreen(), blue = pixel.getBlue();
                             if (red >= 90 && red - green >= 40 && green - blue >= 10)
                                 ++orange;
                         }
                     std::cout << orange << " orange pixels round a perimeter of " << 2 * (located.width + located.height) << std::endl;
                     return orange >= (located.width + located.height) * 8 / 5;
                 } };
    }

    // Answers the page's level calls itself, with A at -30 and B at -20 LUFS.
    static juce::String answerLevelsWithB()
    {
        return R"js((() => {
  const backend = window.__JUCE__.backend;
  const send = backend.emitEvent.bind(backend);
  const levels = { a: -30, aM: -30, aS: -30, aI: -30, blocks: 100, bAvailable: true, b: -20, bM: -20, bS: -20, bI: -20, bBlocks: 100 };
  backend.emitEvent = (eventId, payload) => {
    if (eventId !== '__juce__invoke' || payload?.name !== 'getMeterLevels') return send(eventId, payload);
    setTimeout(() => backend.emitByBackend('__juce__complete', JSON.stringify({ promiseId: payload.resultId, result: levels })), 0);
  };
  return 'answering';
})())js";
    }

    // A step that reads B's level bar off a screenshot: the pixels inside the
    // bar's track that have the fill's colour, against the track's area.
    PageChecks::Step barOnScreen (const juce::String& name, std::function<bool (int, int)> holds)
    {
        return { name, [this] { lastResult = {}; },
                 [this, holds] {
                     const auto parts = juce::StringArray::fromTokens (lastResult, ",", {});
                     if (parts.size() != 7)
                     {
                         evaluate (levelTrackOfB());
                         return false;
                     }
                     const auto shot = screenshot.getSiblingFile (screenshot.getFileNameWithoutExtension() + "-b-bar-probe.png");
                     if (! pluginhost::saveScreenshot (*window, shot))
                         return false;
                     const auto image = juce::ImageFileFormat::loadFrom (shot);
                     const auto origin = editor->getBrowser()->getScreenPosition() - window->getScreenPosition();
                     const juce::Rectangle<int> track (origin.x + parts[0].getIntValue(), origin.y + parts[1].getIntValue(),
                                                       parts[2].getIntValue(), parts[3].getIntValue());
                     const auto fill = juce::Colour ((juce::uint8) parts[4].getIntValue(), (juce::uint8) parts[5].getIntValue(),
                                                     (juce::uint8) parts[6].getIntValue());
                     const auto lit = countColour (image, track, fill);
                     lastResult = {};
                     std::cout << "B's track " << track.toString() << ": " << lit << " of " << track.getWidth() * track.getHeight()
                               << " pixels in the fill's colour" << std::endl;
                     return holds (lit, track.getWidth() * track.getHeight());
                 } };
    }

    // B's bar track in window pixels and its fill's colour: "x,y,w,h,r,g,b".
    static juce::String levelTrackOfB()
    {
        return R"js((() => {
  const stageElement = document.getElementById('stage');
  const stage = stageElement.getBoundingClientRect();
  const zoom = parseFloat(stageElement.style.zoom) || 1;
  const toWindow = Math.abs(stage.width - 540 * zoom) < Math.abs(stage.width - 540) ? 1 : zoom;
  const fill = document.getElementById('lufs-meter-fill-b');
  const box = fill.parentElement.getBoundingClientRect();
  const colour = getComputedStyle(fill).backgroundColor.match(/[\d.]+/g).slice(0, 3).map(Number);
  return [box.left, box.top, box.width, box.height].map((v) => Math.round(v * toWindow)).concat(colour).join(',');
})())js";
    }

    static int countColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        int count = 0;
        const auto near = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= 10; };
        for (auto y = area.getY(); y < area.getBottom(); ++y)
            for (auto x = area.getX(); x < area.getRight(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                if (near (pixel.getRed(), colour.getRed()) && near (pixel.getGreen(), colour.getGreen()) && near (pixel.getBlue(), colour.getBlue()))
                    ++count;
            }
        return count;
    }

    bool coversControl()
    {
        for (const auto& popup : pointer.popups())
            if (popup.intersects (controlBox))
                return true;
        return false;
    }

    // Native tooltips in WebKitGTK: hovering a titled control shows one; while
    // the control is pressed and dragged a little, none covers it.
    std::vector<PageChecks::Step> tooltipSteps()
    {
        const juce::String control = "#sync-btn";
        const auto where = [this, control] {
            evaluate ("(() => { const stage = document.getElementById('stage'), box = document.querySelector('" + control + "').getBoundingClientRect();"
                      " const zoom = parseFloat(stage.style.zoom) || 1;"
                      " const toWindow = Math.abs(stage.getBoundingClientRect().width - 540 * zoom) < Math.abs(stage.getBoundingClientRect().width - 540) ? 1 : zoom;"
                      " return [box.left, box.top, box.width, box.height].map((v) => Math.round(v * toWindow)).join(','); })()");
        };
        return {
            { "the titled control's place on screen", where,
              [this] {
                  const auto parts = juce::StringArray::fromTokens (lastResult, ",", {});
                  if (parts.size() != 4 || ! pointer.isOpen())
                      return false;
                  const auto origin = editor->getBrowser()->getScreenPosition();
                  controlBox = TestPointer::Box { origin.x + parts[0].getIntValue(), origin.y + parts[1].getIntValue(), parts[2].getIntValue(), parts[3].getIntValue() };
                  return controlBox.width > 0;
              } },
            { "a tooltip shows by the hovered control",
              [this] {
                  pointer.moveTo (controlBox.x + 2, controlBox.y + 2);
                  pointer.moveTo (controlBox.x + controlBox.width / 2, controlBox.y + controlBox.height / 2);
              },
              [this] {
                  const auto shown = pointer.popups();
                  for (const auto& popup : shown)
                      std::cout << "tooltip at " << popup.x << "," << popup.y << " " << popup.width << "x" << popup.height << ", control at "
                                << controlBox.x << "," << controlBox.y << " " << controlBox.width << "x" << controlBox.height << std::endl;
                  return ! shown.empty();
              } },
            keyStateShot ("tooltip-hover"),
            { "the press puts the hover tooltip away",
              [this] {
                  pointer.setPressed (true);
                  pointer.moveTo (controlBox.x + controlBox.width / 2 + 2, controlBox.y + controlBox.height / 2 + 1);
              },
              [this] { return ! coversControl(); } },
            { "no tooltip comes over the control while it stays pressed",
              [this] { pressedAt = juce::Time::getMillisecondCounter(); },
              [this] {
                  // That nothing shows for a while is what is checked: twice a
                  // tooltip's delay. A covering one fails the step for good.
                  pressedCovered = pressedCovered || coversControl();
                  if (pressedCovered)
                      lastResult = "a tooltip covers the pressed control";
                  return ! pressedCovered && juce::Time::getMillisecondCounter() - pressedAt > 1500;
              } },
            keyStateShot ("tooltip-pressed"),
            { "the press ends away from the control",
              [this] {
                  pointer.moveTo (controlBox.x - 200, controlBox.y - 40);
                  pointer.setPressed (false);
              },
              [this] { return true; } },
        };
    }

    // Taken once the page has presented the state and stands still: four
    // animation frames on with no transition or animation that ends still
    // running, so the window shows what the check saw, not a control on its
    // way there (a label sliding back in reads cut).
    PageChecks::Step keyStateShot (const juce::String& name)
    {
        return { "screenshot of " + name, [this] { countStillFrames(); },
                 [this, name] {
                    if (! stillFramesCounted())
                        return false;
                    const auto shot = screenshot.getSiblingFile (screenshot.getFileNameWithoutExtension() + "-" + name + ".png");
                    if (! pluginhost::saveScreenshot (*window, shot))
                        return false;
                    std::cout << "screenshot: " << shot.getFullPathName() << std::endl;
                    return true;
                } };
    }

    void countStillFrames()
    {
        evaluate ("(window.__presented = 0, (function count() {"
                  " const moving = document.getAnimations().some((motion) => motion.playState === 'running' && motion.effect?.getComputedTiming().endTime !== Infinity);"
                  " window.__presented = moving ? 0 : window.__presented + 1;"
                  " if (window.__presented < 4) requestAnimationFrame(count); })(), 'counting')");
    }

    bool stillFramesCounted()
    {
        if (lastResult == "4")
            return true;
        evaluate ("String(window.__presented)");
        return false;
    }

    // 'ok', or the first element not seen and why.
    static juce::String seenOnStage (const juce::String& selectors)
    {
        return R"js(((list) => {
  const stageElement = document.getElementById('stage');
  const stage = stageElement.getBoundingClientRect();
  // WebKitGTK gives rectangles under the stage's CSS zoom unzoomed; points are the window's.
  const zoom = parseFloat(stageElement.style.zoom) || 1;
  const toWindow = Math.abs(stage.width - 540 * zoom) < Math.abs(stage.width - 540) ? 1 : zoom;
  for (const selector of list) {
    const element = document.querySelector(selector);
    if (!element) return selector + ' missing';
    const box = element.getBoundingClientRect();
    if (!element.checkVisibility({ opacityProperty: true, visibilityProperty: true }) || box.width <= 0 || box.height <= 0) return selector + ' not drawn';
    if (box.left < stage.left - 0.5 || box.top < stage.top - 0.5 || box.right > stage.right + 0.5 || box.bottom > stage.bottom + 0.5) return selector + ' outside the stage';
    const top = document.elementFromPoint((box.left + box.width / 2) * toWindow, (box.top + box.height / 2) * toWindow);
    if (!top || !(top === element || element.contains(top))) return selector + ' covered by ' + (top ? top.localName + '#' + top.id + '.' + top.className : 'nothing');
  }
  return 'ok';
})()js" + selectors + ")";
    }

    static juce::String captionClearOfBar()
    {
        return R"js((() => {
  const range = document.createRange();
  range.selectNodeContents(document.getElementById('monitor-caption'));
  const text = range.getClientRects()[0];
  const bar = document.querySelector('.monitor-meter-column[data-side=b] .lufs-meter').getBoundingClientRect();
  if (!text) return 'no caption text';
  return text.right <= bar.left ? 'ok' : 'REFERENCE ends at ' + text.right + ', the bar starts at ' + bar.left;
})())js";
    }

    // Steps the replayed tour on to the preview step, then waits until the
    // spotlight holds the opened column and the ear chip inside the stage.
    static juce::String previewStepLit()
    {
        return R"js((() => {
  const title = document.querySelector('.tutorial-title')?.textContent;
  if (!title) return 'no tour';
  if (document.querySelector('.tutorial-overlay.stepping')) return 'stepping';
  if (title !== 'Streaming quality preview') { document.querySelector('.tutorial-card [data-action="next"]').click(); return 'at ' + title; }
  const box = (selector) => document.querySelector(selector).getBoundingClientRect();
  const spot = box('.tutorial-spotlight'), stage = box('#stage'), column = box('#streaming-preview'), chip = box('#preview-menu-btn');
  if (column.width < 100) return 'the column is closed';
  if (spot.left < stage.left - 0.5 || spot.top < stage.top - 0.5 || spot.right > stage.right + 0.5 || spot.bottom > stage.bottom + 0.5) return 'the light leaves the stage';
  if (column.left < spot.left || chip.right > spot.right || column.top < spot.top || column.bottom > spot.bottom) return 'the light misses the column';
  return 'ok';
})())js";
    }

    // Calls natives as the page does (its bridge module), with arguments the
    // page sends (the player ones reach the scripted player); every promise must
    // resolve with an answer that survives JSON, some with a known value.
    static juce::String pageCallsOfNatives()
    {
        return R"js(import('./bridge.js').then(async ({ callNative }) => {
  // [name, arguments, the answer when one is known]
  const calls = [
    ['getPreviewState', []], ['setPreviewControl', ['previewEnabled', 0]], ['setPreviewControl', ['previewEnabled'], null],
    ['getReferenceMeterA', []], ['getReferenceMeterB', []], ['getMeterLevels', []], ['getSignalA', []],
    ['resetSpectrum', ['a'], true], ['resetIntegrated', ['b'], true], ['audioAccess', ['status']], ['audioAccess', []],
    ['loudnessCentre', []], ['loudnessCentre', ['target', -20]], ['getAutoMatchMeasurements', []],
    ['applyGainMatch', [-6]], ['getStereoField', []],
    ['getNowPlayingInfo', []], ['revealNowPlayingApp', [], true], ['playExternalPlayback', [], null],
    ['pauseExternalPlayback', [], null], ['nextExternalTrack', [], null], ['previousExternalTrack', [], null],
    ['seekExternalPlayback', [30], null], ['seekExternalPlayback', [30, 'com.spotify.client', 'Song|Artist'], null],
    ['passThrough', []], ['getSyncState', []], ['setSyncState', [false, 0, '', '', 0], null], ['getLoopState', []],
    ['setLoopState', [false, -1, -1, ''], null], ['prepareReferenceLoad', ['Song', 'spotify'], null],
    ['playTrackUri', ['spotify:album:x', 'Song', 'Artist'], null],
    ['playTrackUri', ['spotify:track:x', 'Song', ' '], 'Select the song again from search.'],
    ['playTidalSelection', ['12a', 'Song', 'Artist', 'Album'], 'Invalid Tidal track.'],
    ['playTidalSelection', ['1', 'Song', 'Artist'], 'Search unavailable.'],
    ['playAppleMusicSelection', ['http://music.example/x', 'Song', 'Artist', 'Album'], 'Invalid Apple Music track.'],
    ['getHostName', []], ['getGuiScale', []], ['getUiState', []],
  ];
  const problems = [];
  await Promise.all(calls.map(async ([name, args, ...known]) => {
    const answer = await callNative(name, ...args);
    let copy;
    try { copy = JSON.parse(JSON.stringify(answer)); } catch (e) { problems.push(name + ' not JSON'); return; }
    if (known.length && copy !== known[0]) problems.push(name + ' = ' + JSON.stringify(answer));
    if (name === 'getNowPlayingInfo' && Object.keys(copy).length !== 10) problems.push(name + ' keys');
  }));
  window.__natives = problems.length ? problems.join('; ') : 'all ' + calls.length + ' answered';
}).catch((e) => { window.__natives = 'failed: ' + e; }))js";
    }

    // A's level bar, read twice at least 600 ms apart: filled and changed.
    static juce::String meterMoves()
    {
        return R"js((() => {
  const height = document.getElementById('lufs-meter-fill-a').style.height;
  const now = Date.now();
  const first = window.__meterSeen;
  if (!first || parseFloat(first.height) <= 0) { window.__meterSeen = { height, now }; return 'first'; }
  if (now - first.now < 600) return 'waiting';
  if (parseFloat(height) > 0 && height !== first.height) return 'moved';
  window.__meterSeen = { height, now };
  return 'unchanged';
})())js";
    }

    // Where each part of the pass-through page lies, in design pixels, once
    // it is drawn at full strength: each one inside the stage and topmost at
    // its centre, the footer and byline where the sheet puts them. Answers
    // "seen" or what is wrong. WebKit may give rectangles under the stage's
    // zoom unzoomed, so the scale is applied where they are not.
    static juce::String passThroughPageSeen()
    {
        return R"js((() => {
  const stage = document.getElementById('stage');
  if (getComputedStyle(document.getElementById('settings-menu')).opacity !== '1') return 'fading';
  const frame = stage.getBoundingClientRect();
  const zoom = Number(stage.style.zoom) || 1;
  const zoomed = Math.abs(frame.width - 540 * zoom) < Math.abs(frame.width - 540);
  const toDesign = zoomed ? 1 / zoom : 1;
  const toClient = zoomed ? 1 : zoom;
  const parts = [['byline', '.wordmark-byline'], ['category', '[data-settings-page="passthrough"]'], ['enable', 'label:has(#pass-through-toggle)'],
    ['status', '#pass-through-status'], ['keep', 'label.pass-through-keep'], ['hint', '.pass-through-keep-hint'],
    ['address', '#support-address'], ['copy', '#support-copy-btn'], ['version', '#settings-version']];
  const at = {};
  for (const [name, selector] of parts) {
    const element = document.querySelector(selector);
    if (!element) return name + ' missing';
    const box = element.getBoundingClientRect();
    const d = { left: (box.left - frame.left) * toDesign, top: (box.top - frame.top) * toDesign, right: (box.right - frame.left) * toDesign, bottom: (box.bottom - frame.top) * toDesign };
    if (box.width < 1 || box.height < 1 || d.left < -0.6 || d.top < -0.6 || d.right > 540.6 || d.bottom > 194.6) return name + ' outside the stage at ' + JSON.stringify(d);
    const hit = document.elementFromPoint((box.left + box.right) / 2 * toClient, (box.top + box.bottom) / 2 * toClient);
    if (!hit || !element.contains(hit)) return name + ' covered by ' + (hit ? hit.tagName + '#' + hit.id : 'nothing');
    at[name] = d;
  }
  if (stage.scrollTop || stage.scrollLeft) return 'the stage scrolled';
  const near = (a, b) => Math.abs(a - b) <= 0.75;
  if (!near(at.version.left, 14) || !near(at.version.bottom, 186)) return 'version at ' + JSON.stringify(at.version);
  if (!(at.version.right < at.address.left)) return 'the version after the address';
  if (!near(at.copy.left - at.address.right, 4)) return 'copy button at ' + JSON.stringify(at.copy);
  if (!near(at.byline.bottom, 29)) return 'byline at ' + JSON.stringify(at.byline);
  if (!near(at.enable.right - at.enable.left, 270) || !near(at.keep.right - at.keep.left, 270)) return 'rows ' + JSON.stringify([at.enable, at.keep]);
  if (!(at.enable.bottom < at.status.top && at.status.bottom < at.keep.top && at.keep.bottom < at.hint.top)) return 'rows out of order';
  return 'seen';
})())js";
    }

    // The page's settings button opens its sheet over the open loudness panel;
    // the pass-through page is chosen right after, as that panel closes, and
    // the screenshot waits until the page is seen whole. Pass-through was
    // switched on earlier, and the helper answers that it cannot capture here.
    void checkSettingsSheet()
    {
        settings::passThroughEnabledFlag (environment->platform().folders()) = true;
        helperStandIn = std::make_unique<HelperThatCannotCapture> (environment->platform());
        std::vector<PageChecks::Step> steps {
            expect ("the loudness panel is still open", "document.getElementById('loudness-centre').classList.contains('active')", "true"),
            expect ("the settings sheet opens",
                    "(window.__sheetAsked || (window.__sheetAsked = true, document.getElementById('settings-pick').click()), "
                    "document.getElementById('settings-menu').classList.contains('open'))",
                    "true"),
            expect ("the pass-through page is shown with its status",
                    "(window.__passThroughAsked || (window.__passThroughAsked = true, document.querySelector('[data-settings-page=\"passthrough\"]').click()), "
                    "document.getElementById('settings-menu').dataset.page === 'passthrough' && document.getElementById('pass-through-status').textContent !== '')",
                    "true"),
            expect ("the status says what this system needs, and the choice stays ticked to be undone",
                    "(() => { const box = document.getElementById('pass-through-toggle'); "
                    "return [document.getElementById('pass-through-status').textContent, box.checked, box.disabled].join('|'); })()",
                    "Needs a sound server that mixes in floating point, such as PipeWire. Your reference plays as before.|true|false"),
            expect ("the pass-through page is seen whole", passThroughPageSeen(), "seen"),
        };
        checks = std::make_unique<PageChecks> (std::move (steps), [this] { forgetEarlierAnswers(); }, [this] (bool ok, juce::String failed) {
            if (! ok)
                return fail ("check failed: " + failed + " (page: " + lastResult + ")");
            const auto sheetShot = screenshot.getSiblingFile (screenshot.getFileNameWithoutExtension() + "-settings.png");
            if (! pluginhost::saveScreenshot (*window, sheetShot))
                return fail ("cannot save " + sheetShot.getFullPathName());
            std::cout << "screenshot: " << sheetShot.getFullPathName() << std::endl << "all checks passed" << std::endl;
            finish (0);
        });
    }

    void fail (const juce::String& message)
    {
        std::cerr << "editor_webkit_test: " << message << std::endl;
        finish (1);
    }

    void finish (int code)
    {
        setApplicationReturnValue (code);
        juce::MessageManager::callAsync ([] { quit(); });
    }

    juce::File screenshot;
    juce::File settings = juce::File::createTempFile ("editor-webkit");
    juce::File xdgOpened = settings.getChildFile ("xdg-opened.txt");
    const juce::String videoPage = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
    std::shared_ptr<RecordingLinuxDesktop> desktop = std::make_shared<RecordingLinuxDesktop>();
    std::unique_ptr<PrivateSessionBus> bus;
    std::unique_ptr<ScriptedMprisPlayer> player;
    juce::AudioBuffer<float> swellingTone;
    juce::AudioBuffer<float> mix;
    TestPointer pointer;
    TestPointer::Box controlBox;
    TestPointer::Box located;
    juce::uint32 pressedAt = 0;
    bool pressedCovered = false;
    std::unique_ptr<pluginhost::RealtimePlayback> audio;
    std::shared_ptr<ProcessorEnvironment> environment;
    std::unique_ptr<DuoflectProcessor> processor;
    std::unique_ptr<juce::DocumentWindow> window;
    DuoflectEditor* editor = nullptr;
    std::unique_ptr<PageChecks> checks;
    std::unique_ptr<HelperThatCannotCapture> helperStandIn;
};
} // namespace

START_JUCE_APPLICATION (RealEditorApp)
