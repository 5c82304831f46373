// Native tooltips after a click, as GTK shows them under the real X pointer.
#include "RealEditorApp.h"

#include <iostream>

// Stands in for a busy machine: the page works on the click for 600 ms
// before it can hit-test the pointer's next motion.
static juce::String busyAfterClickOn (const juce::String& selector)
{
    return "(document.querySelector('" + selector + "').addEventListener('click', () => {"
           " const until = performance.now() + 600; while (performance.now() < until); }, { once: true }), 'busy')";
}

// The pointer onto the located control until a tooltip shows that `holds`.
// A pointer left still gets no tooltip whose text the busy page set after the
// last motion: each second without one it trembles by a pixel, as a hand does.
PageChecks::Step RealEditorApp::hoverLocatedForTooltip (const juce::String& name, std::function<bool (const std::vector<std::uint32_t>&)> holds)
{
    auto polls = std::make_shared<int>();
    return { name,
             [this, polls] {
                 *polls = 0;
                 pointer.moveTo (located.x + 2, located.y + 2);
                 pointer.moveTo (located.x + located.width / 2, located.y + located.height / 2);
             },
             [this, holds, polls] {
                 // GTK shows one tooltip at a time, not always by the control.
                 const auto shown = pointer.popups();
                 if (shown.size() == 1 && holds (pointer.pixelsOf (shown.front())))
                     return true;
                 if (++*polls % 20 == 0)
                     pointer.moveTo (located.x + located.width / 2 + (*polls / 20) % 2, located.y + located.height / 2);
                 return false;
             } };
}

// The located control is clicked with the pointer, which then trembles by a
// pixel as a hand does. Once the press has put away what showed before, for
// 1.5 s no shown tooltip may be `stale`.
PageChecks::Step RealEditorApp::clickLocatedAndWatch (const juce::String& name, std::function<juce::String()> stale)
{
    auto goneAt = std::make_shared<juce::uint32>();
    auto seen = std::make_shared<juce::String>();
    return { name,
             [this, goneAt, seen] {
                 pointer.setPressed (true);
                 pointer.setPressed (false);
                 pointer.moveTo (located.x + located.width / 2 + 1, located.y + located.height / 2);
                 *goneAt = 0;
                 seen->clear();
             },
             [this, goneAt, seen, stale] {
                 const auto now = juce::Time::getMillisecondCounter();
                 const auto shown = stale();
                 if (*goneAt == 0)
                 {
                     if (shown.isEmpty())
                         *goneAt = now;
                     return false;
                 }
                 // That nothing stale comes back for a while is what is
                 // checked; one seen fails the step for good.
                 if (seen->isEmpty() && shown.isNotEmpty())
                     *seen = shown + ", " + juce::String ((int) (now - *goneAt)) + " ms after the press put it away";
                 if (seen->isNotEmpty())
                 {
                     lastResult = *seen;
                     return false;
                 }
                 return now - *goneAt > 1500;
             } };
}

// After a click, a tooltip shows what is, never what was: the loop button's
// text from before the click does not come back while its new state holds,
// and the loudness chip's tooltip does not come back over the panel it has
// just opened. A fresh hover reads the loop button's new text.
std::vector<PageChecks::Step> RealEditorApp::tooltipAfterClickSteps()
{
    auto before = std::make_shared<std::vector<std::uint32_t>>();
    const auto remember = [before] (const std::vector<std::uint32_t>& picture) { *before = picture; return true; };
    const auto showsBefore = [this, before] {
        for (const auto& popup : pointer.popups())
            if (pointer.pixelsOf (popup) == *before)
                return juce::String ("the tooltip from before the click shows at ") + juce::String (popup.x) + "," + juce::String (popup.y);
        return juce::String();
    };
    // Clicks the loop button if the loop is on, then reads its state.
    const juce::String loopSwitchedOff = "(document.getElementById('loop-toggle-btn').getAttribute('aria-pressed') === 'true'"
                                         " && document.getElementById('loop-toggle-btn').click(),"
                                         " document.getElementById('loop-toggle-btn').getAttribute('aria-pressed'))";
    std::vector<PageChecks::Step> steps;
    steps.push_back (expect ("the loop is off", loopSwitchedOff, "false"));
    steps.push_back (locate ("#loop-toggle-btn"));
    steps.push_back (expect ("the page is slow with the loop button's click", busyAfterClickOn ("#loop-toggle-btn"), "busy"));
    steps.push_back (hoverLocatedForTooltip ("the loop button's tooltip while the loop is off", remember));
    steps.push_back (keyStateShot ("tooltip-loop-off"));
    steps.push_back (clickLocatedAndWatch ("the loop turned on by a click, its old tooltip does not come back", showsBefore));
    steps.push_back (expect ("the loop is on", "document.getElementById('loop-toggle-btn').getAttribute('aria-pressed')", "true"));
    steps.push_back (expect ("the pointer leaves the loop button, which has its title back",
                             "document.getElementById('loop-toggle-btn').title.startsWith('Loop: section')", "true",
                             [this] { pointer.moveTo (located.x + located.width / 2, located.y + located.height + 60); }));
    steps.push_back (hoverLocatedForTooltip ("hovered again, the loop button's tooltip reads its new state",
                                             [before] (const std::vector<std::uint32_t>& picture) { return picture != *before; }));
    steps.push_back (keyStateShot ("tooltip-loop-on"));
    steps.push_back ({ "the pointer goes away", [this] { pointer.moveTo (located.x - 200, located.y + 40); }, [] { return true; } });
    steps.push_back (expect ("the loop is off again", loopSwitchedOff, "false"));

    steps.push_back (locate ("#header-loudness-btn"));
    steps.push_back (expect ("the page is slow with the loudness chip's click", busyAfterClickOn ("#header-loudness-btn"), "busy"));
    steps.push_back (hoverLocatedForTooltip ("the loudness chip's tooltip", remember));
    steps.push_back (clickLocatedAndWatch ("the loudness panel opened by a click, the chip's tooltip does not come back over it", showsBefore));
    steps.push_back (expect ("the loudness panel is open", "document.getElementById('loudness-centre').classList.contains('active')", "true"));
    steps.push_back (keyStateShot ("tooltip-loudness-opened"));
    steps.push_back (expect ("the loudness panel closes",
                             "(document.getElementById('loudness-centre').classList.contains('active') && document.getElementById('header-loudness-btn').click(),"
                             " document.getElementById('loudness-centre').classList.contains('active'))",
                             "false", [this] { pointer.moveTo (located.x - 200, located.y + 120); }));
    return steps;
}
