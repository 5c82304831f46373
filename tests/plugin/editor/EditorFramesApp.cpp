// The real editor in WebKitGTK under an X server, with a generated mix playing
// through the processor so that the levels arrive: once A's tonal panel is open
// and drawing, the level bars, their readouts and the EQ bars are written in
// the panel's animation frames and never in tasks (frames) of their own. The
// frames per second, the animation's and the meters' own, are printed.
// A JUCE application, so that JUCE runs WebKit in a child made from this program.
// Usage: editor_frames_test <frame-count.js>
#include "PageChecks.h"
#include "host/EditorWindow.h"
#include "host/MixGenerator.h"
#include "host/RealtimePlayback.h"
#include "plugin/editor/DuoflectEditor.h"
#include "plugin/processor/DuoflectProcessor.h"

#include "platform/AacTransform.h"
#include "platform/Platform.h"
#include "tests/support/PlainApplication.h"
#include "tests/support/PrivateSessionBus.h"

#include <iostream>

namespace
{
constexpr double sampleRate = 48000.0;
// At 48 kHz, 480 samples make 10 ms per block.
constexpr int blockSize = 480;
// The page's measurement waits at least this long and splits the elapsed time into four quarters.
constexpr double measuredSeconds = 4.0;
constexpr int leastMeterWrites = 40; // some twenty level answers, each writing bars and readouts

class EditorFramesApp : public PlainApplication, private PageAnswers
{
public:
    const juce::String getApplicationName() override { return "editor_frames_test"; }

    void initialise (const juce::String& commandLine) override
    {
        // The single argument, unquoted and trimmed, is resolved against the working directory. A
        // missing file reads as empty text and fails the test.
        frameCount = juce::File::getCurrentWorkingDirectory().getChildFile (commandLine.unquoted().trim()).loadFileAsString();
        // fail sets exit code 1 and posts quit; initialise itself just returns.
        if (frameCount.isEmpty())
            return fail ("cannot read the frame counting script");
        // The players' bus client talks to a bus of the test's own; no
        // accessibility bus is started from it.
        setenv ("NO_AT_BRIDGE", "1", 1);
        bus = std::make_unique<PrivateSessionBus>();
        if (! bus->isRunning())
            return fail ("no private session bus");
        if (! settingsWithTheTourSeen (settings))
            return fail ("cannot write the settings folder");

        // The processor shares this environment, which holds the Linux platform and a factory
        // making AAC transforms on demand.
        environment = std::make_shared<ProcessorEnvironment> (std::shared_ptr<platform::Platform> (platform::makeLinuxPlatform()),
                                                              [] { return platform::makeLinuxAacTransforms(); });
        processor = std::make_unique<DuoflectProcessor> (environment);
        mix = pluginhost::generateMix (sampleRate, 10.0);
        processor->prepareToPlay (sampleRate, blockSize);
        // Playback is made after prepareToPlay, with the same rate and block size the processor
        // was prepared for.
        audio = std::make_unique<pluginhost::RealtimePlayback> (*processor, mix, sampleRate, blockSize);
        pluginhost::makeWindowManagerAtoms();
        window = std::make_unique<juce::DocumentWindow> ("Duo Flect", juce::Colours::black, 0);
        window->setUsingNativeTitleBar (false);
        window->setTitleBarHeight (0);
        // Ownership passes to the window through setContentOwned; the raw pointer is kept only to
        // reach the browser.
        editor = new DuoflectEditor (*processor, makeLinuxDesktopServices());
        window->setContentOwned (editor, true);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);
        if (editor->getBrowser() == nullptr)
            return fail ("the editor shows its fallback panel: no web view here");
        // PageChecks runs the steps in order. On failure the callback reports the last page
        // answer; otherwise it judges the measured JSON.
        checks = std::make_unique<PageChecks> (makeSteps(), [this] { forgetEarlierAnswers(); }, [this] (bool ok, juce::String failed) {
            if (! ok)
                return fail ("check failed: " + failed + " (page: " + lastResult + ")");
            finish (judge (juce::JSON::parse (measured)) ? 0 : 1);
        });
    }

    void shutdown() override
    {
        // Checks go first, so no step runs against a closed page. The window and its editor go
        // before the playback and the processor the editor was built on. The bus goes last, and
        // then the temporary settings folder is deleted.
        checks.reset();
        window.reset();
        audio.reset();
        processor.reset();
        bus.reset();
        settings.deleteRecursively();
    }

private:
    // Null until the editor exists, so PageAnswers has no browser before initialise has made one.
    juce::WebBrowserComponent* pageBrowser() override { return editor != nullptr ? editor->getBrowser() : nullptr; }

    std::vector<PageChecks::Step> makeSteps()
    {
        // A step with no action only polls. The frame-counting script must answer 'counting', and
        // the window.__opened guard clicks the tonal button only once, however often the check is
        // asked.
        return {
            expect ("the page is ready", "document.documentElement.classList.contains('interface-ready')", "true"),
            expect ("A's level bar moves", "parseFloat(document.getElementById('lufs-meter-fill-a').style.height) > 0", "true"),
            { "frames and meter writes are counted", [this] { evaluate (frameCount); }, [this] { return lastResult == "counting"; } },
            expect ("A's tonal panel opens and draws",
                    "(window.__opened || (window.__opened = true, document.getElementById('header-tonal-btn').click()), "
                    "document.getElementById('spectrum-view-a').classList.contains('active') "
                    "&& document.querySelector('#spectrum-svg-a path[stroke-width=\"1.4\"]')?.getAttribute('d')?.length > 0)",
                    "true"),
            expect ("the start of the measurement is taken",
                    "(window.__start = { at: performance.now(), frames: window.__frames.size, ...window.__meterWrites }, 'taken')", "taken"),
            { "the measurement runs for " + juce::String (measuredSeconds) + " s", {}, [this] {
                 // Only the JSON from measurement() begins with "{". Any other answer, 'waiting'
                 // or the previous step's 'taken', asks again.
                 const auto done = lastResult.startsWith ("{");
                 if (done)
                     measured = lastResult;
                 else
                     ask (measurement());
                 return done;
             } },
        };
    }

    // The counts since the start, once enough time has passed and the meters were written often enough.
    static juce::String measurement()
    {
        // Answers 'waiting' until 4 s have passed and at least 40 meter writes, inside and outside
        // frames together, happened since the start. Each quarter spans seconds * 250 ms: with 4.2
        // s, quarter k runs from s.at + k·1050 to s.at + (k+1)·1050, and the quarter with the
        // fewest frames is reported.
        return "(() => { const s = window.__start, w = window.__meterWrites, seconds = (performance.now() - s.at) / 1000; "
               "if (seconds < "
               + juce::String (measuredSeconds) + " || w.inFrames + w.outside - s.inFrames - s.outside < " + juce::String (leastMeterWrites)
               + ") return 'waiting'; "
                 "return JSON.stringify({ seconds, animationFrames: window.__frames.size - s.frames, inFrames: w.inFrames - s.inFrames, "
                 "outside: w.outside - s.outside, ownFrames: w.outsideTasks - s.outsideTasks, "
                 "quietestQuarter: Math.min(...[0, 1, 2, 3].map((k) => [...window.__frames].filter((t) => "
                 "t >= s.at + k * seconds * 250 && t < s.at + (k + 1) * seconds * 250).length)), "
                 "drawing: document.getElementById('spectrum-view-a').classList.contains('active') }); })()";
    }

    static bool judge (const juce::var& counts)
    {
        // A missing key converts to zero, so a result without "seconds" fails the check below.
        const auto seconds = (double) counts["seconds"];
        const auto animationFrames = (int) counts["animationFrames"];
        const auto ownFrames = (int) counts["ownFrames"];
        if (seconds <= 0.0)
            return report ("no measurement: " + juce::JSON::toString (counts, true));
        // For example, 240 animation frames and 0 of the meters' own in 4 s print 60.0 frames/s.
        std::cout << "tonal panel open, levels arriving: " << juce::String ((animationFrames + ownFrames) / seconds, 1) << " frames/s ("
                  << juce::String (animationFrames / seconds, 1) << " animation, " << juce::String (ownFrames / seconds, 1)
                  << " of the meters' own; " << (int) counts["inFrames"] << " meter writes in the animation's frames, "
                  << (int) counts["outside"] << " outside; " << (int) counts["quietestQuarter"] << " frames in its quietest quarter)" << std::endl;
        // Drawing throughout means frames in every quarter of the window, at
        // whatever rate a busy machine allows.
        if (! (bool) counts["drawing"] || (int) counts["quietestQuarter"] == 0)
            return report ("the tonal panel did not draw throughout");
        // Passing needs at least 40 writes inside the animation's frames and none outside;
        // ownFrames is only printed, never judged.
        if ((int) counts["inFrames"] < leastMeterWrites)
            return report ("the meters were not written in the animation's frames");
        if ((int) counts["outside"] != 0)
            return report ("meters written outside the animation's frames");
        std::cout << "all checks passed" << std::endl;
        return true;
    }

    // Always false, so judge can return report(...) directly.
    static bool report (const juce::String& message)
    {
        std::cerr << "editor_frames_test: " << message << std::endl;
        return false;
    }

    void fail (const juce::String& message)
    {
        report (message);
        finish (1);
    }

    void finish (int code)
    {
        setApplicationReturnValue (code);
        // quit is posted to the message loop rather than called from inside initialise or a check
        // callback.
        juce::MessageManager::callAsync ([] { quit(); });
    }

    juce::String frameCount;
    juce::String measured;
    // A fresh temporary path serves as the settings folder; shutdown deletes it recursively.
    juce::File settings = juce::File::createTempFile ("editor-frames");
    std::unique_ptr<PrivateSessionBus> bus;
    juce::AudioBuffer<float> mix;
    std::unique_ptr<pluginhost::RealtimePlayback> audio;
    std::shared_ptr<ProcessorEnvironment> environment;
    std::unique_ptr<DuoflectProcessor> processor;
    std::unique_ptr<juce::DocumentWindow> window;
    DuoflectEditor* editor = nullptr;
    std::unique_ptr<PageChecks> checks;
};
} // namespace

START_JUCE_APPLICATION (EditorFramesApp)
