/*
 * Declares the test application that builds a processor, its editor in a borderless window, a
 * private session bus with one scripted player, and a real-time tone, then runs page check steps
 * against the editor's web view. initialise sets all this up and hands makeSteps, wrapped by
 * withKeyStates, to a PageChecks run. When that run passes, checkSettingsSheet replaces it with a
 * second run that ends the application. Steps share state through members: locate steps fill
 * located for later pointer and pixel steps, and failures report lastResult.
 */
#pragma once

// The real editor in WebKitGTK under an X server, driven as a user would:
// the application shell is in RealEditorApp.cpp, the pointer and screen
// helpers in EditorDriving.cpp, and the scenarios by screen beside them.
#include "StandIns.h"
#include "tests/plugin/editor/PageChecks.h"
#include "tests/plugin/editor/TestPointer.h"
#include "host/RealtimePlayback.h"
#include "plugin/editor/DuoflectEditor.h"
#include "plugin/processor/DuoflectProcessor.h"
#include "tests/support/PlainApplication.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/ScriptedMprisPlayer.h"

class RealEditorApp : public PlainApplication, private PageAnswers
{
public:
    const juce::String getApplicationName() override { return "editor_webkit_test"; }
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

private:
    // Answers null before the editor exists; initialise fails the run when the editor exists but
    // shows no web view.
    juce::WebBrowserComponent* pageBrowser() override { return editor != nullptr ? editor->getBrowser() : nullptr; }
    // Stops the tone's real-time playback; shutdown calls it after the window is gone and before
    // the processor it plays through is released.
    void stopAudio() { audio.reset(); }

    // The application shell
    static ScriptedMprisPlayer::State playingSong();
    void startAudio();
    bool installRecordingXdgOpen();
    void fail (const juce::String& message);
    void finish (int code);

    // Driving the editor: the screen, the pointer, still pages
    PageChecks::Step keyStateShot (const juce::String& name);
    void countStillFrames();
    bool stillFramesCounted();
    PageChecks::Step locate (const juce::String& selector);
    void clickLocated();
    static int countColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour);
    void chooseSide (bool b);
    PageChecks::Step rebuildAt (int preset, int width);

    // The bridge between the page and the natives
    static juce::String invoke (const juce::String& name, const juce::String& params, int id);
    std::vector<PageChecks::Step> makeSteps();
    PageChecks::Step deepResultFails (int levels);
    static juce::String deeplyNestedMessages (int firstId);
    static juce::String worldTitle();
    static juce::String worldArtist();
    static juce::String worldAlbum();
    static juce::String worldSavedTracks();
    static juce::String worldLogLine();
    juce::File savedTracksFile();
    static juce::String asciiLiteral (const juce::String& text);
    static juce::String codePoints (const juce::String& text);
    PageChecks::Step expectCharacters (const juce::String& name, const juce::String& expression, const juce::String& expected,
                                       std::function<void()> before = {});
    static juce::String pageCallsOfNatives();
    static juce::String meterMoves();

    // The main view
    std::vector<PageChecks::Step> withKeyStates (std::vector<PageChecks::Step> steps);
    static juce::String captionClearOfBar();
    static juce::String previewStepLit();
    static juce::String longTitle();
    static juce::String longTitleRow();
    static juce::String gainLabelWhole();

    // The preview preset list
    std::vector<PageChecks::Step> previewListSteps();
    static juce::String lastPresetRoom();
    std::vector<PageChecks::Step> previewWheelSteps (int width);
    static juce::String lastPresetInsideList();

    // Tooltips
    bool coversControl();
    std::vector<PageChecks::Step> tooltipSteps();
    PageChecks::Step hoverLocatedForTooltip (const juce::String& name, std::function<bool (const std::vector<std::uint32_t>&)> holds);
    PageChecks::Step clickLocatedAndWatch (const juce::String& name, std::function<juce::String()> stale);
    std::vector<PageChecks::Step> tooltipAfterClickSteps();

    // B's level bar
    std::vector<PageChecks::Step> levelBarSteps();
    static juce::String answerLevelsWithB();
    PageChecks::Step barOnScreen (const juce::String& name, std::function<bool (int, int)> holds);
    static juce::String levelTrackOfB();

    // Controls in use
    std::vector<PageChecks::Step> controlsInUseSteps();
    PageChecks::Step ringedInOrange (const juce::String& name);

    // The loudness panel
    void playMix();
    static juce::String mixLoudnessRead();

    // The settings sheet
    static juce::String passThroughPageSeen();
    void checkSettingsSheet();

    juce::File screenshot;
    juce::File settings = juce::File::createTempFile ("editor-webkit");
    juce::File xdgOpened = settings.getChildFile ("xdg-opened.txt");
    const juce::String videoPage = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
    // Handed to the editor; links passed to openExternal collect in its opened list instead of
    // opening.
    std::shared_ptr<RecordingLinuxDesktop> desktop = std::make_shared<RecordingLinuxDesktop>();
    std::unique_ptr<PrivateSessionBus> bus;
    std::unique_ptr<ScriptedMprisPlayer> player;
    juce::AudioBuffer<float> swellingTone;
    juce::AudioBuffer<float> mix;
    TestPointer pointer;
    TestPointer::Box controlBox;
    // Filled by locate steps and read by the steps after them, such as the wheel's pointer moves
    // and the pixel strip under the last preset's row.
    TestPointer::Box located;
    juce::uint32 pressedAt = 0;
    bool pressedCovered = false;
    // Plays swellingTone through processor at 48 kHz in 480-frame blocks; shutdown resets it
    // before the processor.
    std::unique_ptr<pluginhost::RealtimePlayback> audio;
    std::shared_ptr<ProcessorEnvironment> environment;
    std::unique_ptr<DuoflectProcessor> processor;
    std::unique_ptr<juce::DocumentWindow> window;
    // Owned by window through setContentOwned, so nothing here deletes it.
    DuoflectEditor* editor = nullptr;
    // Replaced by checkSettingsSheet only through callAsync, so a run is never destroyed from
    // inside its own finishing callback.
    std::unique_ptr<PageChecks> checks;
    // Made only by checkSettingsSheet; until then nothing keeps the ring's helper stamp fresh, and
    // shutdown releases it before the window.
    std::unique_ptr<HelperThatCannotCapture> helperStandIn;
};
