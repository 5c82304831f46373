#pragma once

#include <juce_events/juce_events.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <vector>

// One check after another, each polling the page until it holds or time runs out.
class PageChecks : private juce::Timer
{
public:
    struct Step
    {
        juce::String name;
        std::function<void()> start;  // runs once
        std::function<bool()> done;   // polled every 50 ms
        int timeoutMs = 45000; // WebKit starts slowly on a busy machine
        bool startsWebView = false; // the page is rebuilt in a new web view
    };

    // beforeEachStep runs as each step begins, before the step's own start.
    PageChecks (std::vector<Step> stepsToRun, std::function<void()> beforeEachStep, std::function<void (bool, juce::String)> finishedCallback)
        : steps (std::move (stepsToRun)), beginStep (std::move (beforeEachStep)), finished (std::move (finishedCallback))
    {
        startNext();
    }

private:
    void startNext()
    {
        if (index == steps.size())
            return finished (true, {});
        std::cout << "check: " << steps[index].name << std::endl;
        startedAt = juce::Time::getMillisecondCounter();
        beginStep();
        if (steps[index].start)
            steps[index].start();
        startTimer (50);
    }

    void timerCallback() override
    {
        if (steps[index].done())
        {
            stopTimer();
            ++index;
            startNext();
        }
        else if (juce::Time::getMillisecondCounter() - startedAt > (juce::uint32) (steps[index].timeoutMs + (waitsForWebViewStart() ? webViewStartMs : 0)))
        {
            stopTimer();
            finished (false, steps[index].name);
        }
    }

    // The editor opens without waiting for its web view's own process, which a
    // busy machine can take tens of seconds to start: the first step waits for
    // that too, and so does a step whose page is rebuilt in a new web view.
    static constexpr int webViewStartMs = 90000;

    bool waitsForWebViewStart() const { return index == 0 || steps[index].startsWebView; }

    std::vector<Step> steps;
    std::function<void()> beginStep;
    std::function<void (bool, juce::String)> finished;
    size_t index = 0;
    juce::uint32 startedAt = 0;
};

// Scripts evaluated in the page for the steps of PageChecks: each answer lands
// in lastResult unless a later step has begun since it was asked.
class PageAnswers
{
protected:
    virtual ~PageAnswers() = default;
    virtual juce::WebBrowserComponent* pageBrowser() = 0;

    // Runs a script the step needs done: always sent.
    void evaluate (const juce::String& script)
    {
        if (auto* browser = pageBrowser())
            send (*browser, script);
    }

    // Asks the page again only once it has answered: a web view child still
    // starting does not read yet, and a question every poll would fill its
    // channel until the host gives up on the child.
    void ask (const juce::String& script)
    {
        auto* browser = pageBrowser();
        if (browser != nullptr && ! awaitsAnswerFrom (*browser))
            send (*browser, script);
    }

    // An answer asked for by a step that has ended can land after the next
    // step began, and would pass that step when both wait for the same text.
    void forgetEarlierAnswers()
    {
        ++stepSerial;
        lastResult = {};
    }

    // A step that evaluates an expression until it gives the expected text.
    PageChecks::Step expect (const juce::String& name, const juce::String& expression, const juce::String& expected,
                             std::function<void()> before = {})
    {
        return { name,
                 [before] {
                     if (before)
                         before();
                 },
                 [this, expression, expected] {
                     if (lastResult == expected)
                         return true;
                     ask ("String(" + expression + ")");
                     return false;
                 } };
    }

    juce::String lastResult;

private:
    void send (juce::WebBrowserComponent& browser, const juce::String& script)
    {
        if (askedBrowser != &browser)
        {
            // A replaced web view takes its unanswered questions with it.
            askedBrowser = &browser;
            unanswered = 0;
            ++browserSerial;
        }
        ++unanswered;
        browser.evaluateJavascript (script, [this, askedIn = stepSerial, askedOf = browserSerial] (juce::WebBrowserComponent::EvaluationResult result) {
            if (askedOf == browserSerial)
                --unanswered;
            if (askedIn != stepSerial)
                return;
            if (const auto* value = result.getResult())
                lastResult = value->toString();
            else
                lastResult = "error";
        });
    }

    bool awaitsAnswerFrom (juce::WebBrowserComponent& browser) const { return askedBrowser == &browser && unanswered > 0; }

    juce::uint32 stepSerial = 0;
    // Held weakly, so that a web view made where a destroyed one lay is a new one.
    juce::Component::SafePointer<juce::WebBrowserComponent> askedBrowser;
    juce::uint32 browserSerial = 0;
    int unanswered = 0;
};

// A script answering 'ok', or the first element not seen and why: drawn,
// inside the stage and topmost at its centre.
inline juce::String seenOnStage (const juce::String& selectors)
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

// A script answering an element's box in window pixels: "x,y,w,h".
inline juce::String windowBoxOf (const juce::String& selector)
{
    return "(() => { const stage = document.getElementById('stage'), box = document.querySelector('" + selector + "').getBoundingClientRect();"
           " const zoom = parseFloat(stage.style.zoom) || 1;"
           " const toWindow = Math.abs(stage.getBoundingClientRect().width - 540 * zoom) < Math.abs(stage.getBoundingClientRect().width - 540) ? 1 : zoom;"
           " return [box.left, box.top, box.width, box.height].map((v) => Math.round(v * toWindow)).join(','); })()";
}

// Points the editor's settings at `settings` and marks the tour seen there,
// so that nothing covers the main view; false when it could not be written.
inline bool settingsWithTheTourSeen (const juce::File& settings)
{
    const auto folder = settings.getChildFile ("Duoflect");
    setenv ("XDG_CONFIG_HOME", settings.getFullPathName().toRawUTF8(), 1);
    return folder.createDirectory()
           && folder.getChildFile ("tutorial.json").replaceWithText (R"({"firstRunSeen":true,"paidTourSeen":true})");
}
