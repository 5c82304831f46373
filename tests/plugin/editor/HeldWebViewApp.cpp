// The real editor in WebKitGTK under an X server while the host automates the
// gain and the A/B switch at a steady rate and the web view's child reads
// nothing: held (SIGSTOP) as it starts, before it has sent its window, and held
// again with its page open, each time until the host has sent several times
// what the channel to the child holds. The host's message thread goes on
// meanwhile: the automation reaches its count, and the longest gap between its
// steps is printed (a figure, not a bound: a busy machine stalls threads too;
// a full channel held the thread 2 s, then the child lost its page). Once the
// child runs again its page shows the values the host set last:
// the gain field's text and the side's caption, and in a screenshot of each
// case, the slider's bar from 0 dB to the gain.
// A JUCE application, so that JUCE runs WebKit in a child made from this program.
// Usage: editor_held_test <screenshot.png>  (the cases' pictures: <screenshot>-starting.png, -open.png)
#include "PageChecks.h"
#include "host/EditorWindow.h"
#include "plugin/editor/DuoflectEditor.h"
#include "plugin/processor/DuoflectProcessor.h"

#include "platform/AacTransform.h"
#include "platform/Platform.h"
#include "tests/support/PlainApplication.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/ProcessState.h"

#include <signal.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cmath>
#include <iostream>

namespace
{
// Each step sends one gain event and every 25th an A/B event too: some
// thousand events, where the channel holds a few hundred.
constexpr int heldSteps = 1000;
constexpr int stepMs = 10;
constexpr int stepsPerSideChange = 25;

// Sets the parameters on the message thread, as a host's automation reaches
// an editor, and keeps the longest gap between two steps.
class Automation : private juce::Timer
{
public:
    Automation (juce::RangedAudioParameter& gainToMove, juce::RangedAudioParameter& sideToMove) : gain (gainToMove), side (sideToMove) {}

    void start()
    {
        steps = 0;
        longestGap = 0.0;
        lastStepMs = juce::Time::getMillisecondCounterHiRes();
        startTimer (stepMs);
    }

    // Stops with these values set last.
    void stopAt (float gainDb, bool b)
    {
        stopTimer();
        setGain (gainDb);
        setSide (b);
    }

    int stepsTaken() const { return steps; }
    // Since the last start.
    double longestGapMs() const { return longestGap; }

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        longestGap = std::max (longestGap, now - lastStepMs);
        lastStepMs = now;
        // A ramp over the slider's span and back to its start.
        setGain (-20.0f + 0.1f * (float) (steps % 300));
        if (steps % stepsPerSideChange == 0)
            setSide ((steps / stepsPerSideChange) % 2 == 1);
        ++steps;
    }

    void setGain (float db) { gain.setValueNotifyingHost (gain.convertTo0to1 (db)); }
    void setSide (bool b) { side.setValueNotifyingHost (b ? 1.0f : 0.0f); }

    juce::RangedAudioParameter& gain;
    juce::RangedAudioParameter& side;
    int steps = 0;
    double lastStepMs = 0.0;
    double longestGap = 0.0;
};

using testsupport::hasEnded;
using testsupport::processState;

bool mapsWebKit (int pid)
{
    return juce::File ("/proc/" + juce::String (pid) + "/maps").loadFileAsString().contains ("libwebkit2gtk");
}

// How an ended child ended, read without reaping it (the web view reaps it).
juce::String howItEnded (int pid)
{
    siginfo_t info {};
    if (waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid)
        return "reaped already";
    return info.si_code == CLD_EXITED ? "exit code " + juce::String (info.si_status) : "signal " + juce::String (info.si_status);
}

// What a held case ends with, and how the page shows it.
struct LastValues
{
    float gainDb;
    bool b;
    juce::String field;
    juce::String caption;
};

class HeldWebViewApp : public PlainApplication, private PageAnswers
{
public:
    const juce::String getApplicationName() override { return "editor_held_test"; }

    void initialise (const juce::String& commandLine) override
    {
        screenshot = juce::File::getCurrentWorkingDirectory().getChildFile (commandLine.unquoted().trim());
        // A stopped process in a process group that loses its last parent
        // outside the group (the shell that started the run ending) is sent
        // SIGHUP by the kernel and ends: this program and its web view's child
        // keep a group of their own, linked to the outside by this program.
        setpgid (0, 0);
        // The players' bus client talks to a bus of the test's own; no
        // accessibility bus is started from it.
        setenv ("NO_AT_BRIDGE", "1", 1);
        bus = std::make_unique<PrivateSessionBus>();
        if (! bus->isRunning())
            return fail ("no private session bus");
        if (! prepareSettings())
            return fail ("cannot write the settings folder");

        platform = std::shared_ptr<platform::Platform> (platform::makeLinuxPlatform());
        environment = std::make_shared<ProcessorEnvironment> (platform, [] { return platform::makeLinuxAacTransforms(); });
        processor = std::make_unique<DuoflectProcessor> (environment);
        automation = std::make_unique<Automation> (*processor->parameters.getParameter ("gainDb"),
                                                   *processor->parameters.getParameter ("streamActive"));
        pluginhost::makeWindowManagerAtoms();
        window = std::make_unique<juce::DocumentWindow> ("Duo Flect", juce::Colours::black, 0);
        window->setUsingNativeTitleBar (false);
        window->setTitleBarHeight (0);
        editor = new DuoflectEditor (*processor, makeLinuxDesktopServices());
        // The web view has just made its child: it is held at once, long
        // before it could have started WebKit and sent its window.
        child = webViewChild();
        if (child == 0 || kill (child, SIGSTOP) != 0)
            return fail ("no web view child to hold");
        window->setContentOwned (editor, true);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);
        if (editor->getBrowser() == nullptr)
            return fail ("the editor shows its fallback panel: no web view here");

        checks = std::make_unique<PageChecks> (makeSteps(), [this] { forgetEarlierAnswers(); }, [this] (bool ok, juce::String step) {
            if (failed)
                return;
            if (! ok)
                return fail ("check failed: " + step + " (page: " + lastResult + ")");
            std::cout << "all checks passed" << std::endl;
            finish (0);
        });
    }

    void shutdown() override
    {
        checks.reset();
        automation.reset();
        if (child != 0 && ! hasEnded (child))
            kill (child, SIGCONT);
        window.reset();
        processor.reset();
        bus.reset();
        settings.deleteRecursively();
    }

private:
    juce::WebBrowserComponent* pageBrowser() override { return editor != nullptr ? editor->getBrowser() : nullptr; }

    // The tour already seen, so that nothing covers the main view.
    bool prepareSettings()
    {
        setenv ("TMPDIR", settings.getFullPathName().toRawUTF8(), 1);
        setenv ("https_proxy", "http://127.0.0.1:9", 1);
        setenv ("HTTPS_PROXY", "http://127.0.0.1:9", 1);
        return settingsWithTheTourSeen (settings);
    }

    // The child of this process that runs this program: the web view's.
    int webViewChild()
    {
        auto& processes = platform->processes();
        const auto self = processes.currentProcessId();
        const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName().toStdString();
        for (const auto& entry : processes.list())
            if (entry.parentProcessId == self && entry.executableName == program)
                return (int) entry.processId;
        return 0;
    }

    std::vector<PageChecks::Step> makeSteps()
    {
        const LastValues starting { -7.5f, true, "-7.5 dB", "REFERENCE" };
        const LastValues open { 3.0f, false, "+3.0 dB", "YOUR MIX" };
        std::vector<PageChecks::Step> steps {
            { "the web view's child is held before it has loaded WebKit", {},
              [this] {
                  if (processState (child) != 'T')
                      return false;
                  return ! mapsWebKit (child) || failNow ("the child had loaded WebKit before it was held");
              } },
            automatedWhileHeld ("the starting child"),
            { .name = "the child runs again and its page gets ready while the host automates",
              .start = [this] { kill (child, SIGCONT); },
              .done = [this] { return pageReady(); },
              .startsWebView = true },
            shows ("the host's last values show in the page", starting),
            shot ("starting", starting),
            { "the open page's child is held",
              [this] { kill (child, SIGSTOP); },
              [this] { return processState (child) == 'T'; } },
            automatedWhileHeld ("the open page's child"),
            shows ("the host's last values show once the child runs again", open,
                   [this, open] {
                       automation->stopAt (open.gainDb, open.b);
                       kill (child, SIGCONT);
                   }),
            shot ("open", open),
        };
        return steps;
    }

    PageChecks::Step automatedWhileHeld (const juce::String& held)
    {
        return { "the host automates " + juce::String (heldSteps) + " steps while " + held + " is held",
                 [this] { automation->start(); },
                 [this, held] {
                     if (hasEnded (child))
                         return failNow ("the web view's child ended: " + howItEnded (child));
                     if (automation->stepsTaken() < heldSteps)
                         return false;
                     std::cout << "longest gap while " << held << " was held: " << juce::String (automation->longestGapMs(), 1) << " ms" << std::endl;
                     longestHeldGapMs = std::max (longestHeldGapMs, automation->longestGapMs());
                     return true;
                 } };
    }

    bool pageReady()
    {
        if (hasEnded (child))
            return failNow ("the web view's child ended: " + howItEnded (child));
        if (lastResult == "true")
            return true;
        ask ("String(document.documentElement.classList.contains('interface-ready'))");
        return false;
    }

    PageChecks::Step shows (const juce::String& name, const LastValues& last, std::function<void()> before = {})
    {
        if (! before)
            before = [this, last] { automation->stopAt (last.gainDb, last.b); };
        return expect (name,
                       "document.getElementById('gain-field-input').value + '|' + document.getElementById('monitor-caption').textContent + '|' + "
                       "(document.getElementById('panel-stack').classList.contains('sel-b') ? 'B' : 'A') + '|' + "
                       + seenOnStage ("['#gain-field-input', '#gain-slider', '#monitor-caption']"),
                       last.field + "|" + last.caption + "|" + (last.b ? "B" : "A") + "|ok", before);
    }

    // A screenshot of the case, judged: the slider's bar runs from its middle
    // (0 dB) to where the gain puts its thumb, on that side only.
    PageChecks::Step shot (const juce::String& name, const LastValues& last)
    {
        return { "screenshot of the " + name + " case",
                 {},
                 [this, name, last] {
                     if (failed)
                         return false;
                     const auto parts = juce::StringArray::fromTokens (lastResult, ",", {});
                     if (parts.size() != 4)
                     {
                         ask (windowBoxOf ("#gain-slider"));
                         return false;
                     }
                     const auto file = screenshot.getSiblingFile (screenshot.getFileNameWithoutExtension() + "-" + name + ".png");
                     if (! pluginhost::saveScreenshot (*window, file))
                         return failNow ("cannot save " + file.getFullPathName());
                     std::cout << "screenshot: " << file.getFullPathName() << std::endl;
                     const juce::Rectangle<int> slider { parts[0].getIntValue(), parts[1].getIntValue(), parts[2].getIntValue(), parts[3].getIntValue() };
                     return barMatches (juce::ImageFileFormat::loadFrom (file), slider, last.gainDb) || failNow ("the slider does not show " + last.field);
                 } };
    }

    // The page's slider spans -24..+24 dB. Its bar and thumb are the
    // brightest there (white, dimmed with the row when B is heard), well
    // above the track.
    static bool barMatches (const juce::Image& image, juce::Rectangle<int> slider, float gainDb)
    {
        float darkest = 1.0f, brightest = 0.0f;
        for (int y = slider.getY(); y < slider.getBottom(); ++y)
            for (int x = slider.getX(); x < slider.getRight(); ++x)
            {
                darkest = std::min (darkest, image.getPixelAt (x, y).getBrightness());
                brightest = std::max (brightest, image.getPixelAt (x, y).getBrightness());
            }
        if (brightest - darkest < 0.2f)
            return false;
        int first = -1, last = -1;
        for (int x = slider.getX(); x < slider.getRight(); ++x)
            for (int y = slider.getY(); y < slider.getBottom(); ++y)
                if (image.getPixelAt (x, y).getBrightness() > brightest - 0.1f)
                {
                    first = first < 0 ? x : first;
                    last = x;
                }
        const auto middle = slider.getX() + slider.getWidth() / 2.0;
        const auto thumb = slider.getX() + slider.getWidth() * (gainDb + 24.0) / 48.0;
        const auto near = [&slider] (double a, double b) { return std::abs (a - b) <= 0.04 * slider.getWidth(); };
        std::cout << "slider bar from " << first - slider.getX() << " to " << last - slider.getX() << " of " << slider.getWidth()
                  << " px (thumb expected at " << juce::String (thumb - slider.getX(), 1) << ")" << std::endl;
        return near (std::min (thumb, middle), first) && near (std::max (thumb, middle), last);
    }

    // Fails at once, from inside a step; the checks stop with the application.
    bool failNow (const juce::String& message)
    {
        if (! std::exchange (failed, true))
            fail (message);
        return false;
    }

    void fail (const juce::String& message)
    {
        std::cerr << "editor_held_test: " << message << std::endl;
        finish (1);
    }

    void finish (int code)
    {
        std::cout << "longest gap between automation steps while the child was held: " << juce::String (longestHeldGapMs, 1) << " ms"
                  << std::endl;
        setApplicationReturnValue (code);
        juce::MessageManager::callAsync ([] { quit(); });
    }

    juce::File screenshot;
    juce::File settings = juce::File::createTempFile ("editor-held");
    std::unique_ptr<PrivateSessionBus> bus;
    std::shared_ptr<platform::Platform> platform;
    std::shared_ptr<ProcessorEnvironment> environment;
    std::unique_ptr<DuoflectProcessor> processor;
    std::unique_ptr<Automation> automation;
    std::unique_ptr<juce::DocumentWindow> window;
    DuoflectEditor* editor = nullptr;
    int child = 0;
    // While the child is held, the host writes to it only the relays' events;
    // a page that starts or loads asks for more, at its own pace.
    double longestHeldGapMs = 0.0;
    bool failed = false;
    std::unique_ptr<PageChecks> checks;
};
} // namespace

START_JUCE_APPLICATION (HeldWebViewApp)
