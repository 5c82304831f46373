// Controls in use: keyboard focus rings and the open loop timings.
#include "RealEditorApp.h"
#include "host/EditorWindow.h"

#include <iostream>

// What a user sees of controls in use: keyboard focus is ringed on the
// cover and the gain slider, and the open loop timings leave the
// transport and the timeline in view.
std::vector<PageChecks::Step> RealEditorApp::controlsInUseSteps()
{
    std::vector<PageChecks::Step> steps;
    for (const auto& [focusable, drawn] : { std::pair<juce::String, juce::String> { "#np-artwork-box", "#np-artwork-box" },
                                            std::pair<juce::String, juce::String> { "#gain-slider", "#gain-knob-row" } })
    {
        // Focusing with focusVisible makes :focus-visible match as if the focus came from the
        // keyboard. The comma expression returns only the match, so the step expects "true".
        steps.push_back (expect ("keyboard focus on " + focusable,
                                 "(document.querySelector('" + focusable + "').focus({ focusVisible: true }), "
                                 "document.querySelector('" + focusable + "').matches(':focus-visible'))",
                                 "true"));
        // locate fills `located`, which ringedInOrange reads next, so the two steps must stay in
        // this order. For the slider, the box checked for the ring is the knob row around it.
        steps.push_back (locate (drawn));
        steps.push_back (ringedInOrange ("keyboard focus on " + focusable + " is ringed in orange on the screen"));
        // The shot name drops the leading '#', e.g. "focus-gain-slider".
        steps.push_back (keyStateShot ("focus-" + focusable.substring (1)));
    }
    // Answered over several polls. The first poll finds the popover hidden, opens it with a
    // contextmenu event on the loop toggle and answers 'opening'. While any animation with a
    // finite end runs, it answers 'moving'. Only after that does the seenOnStage answer count.
    // Endless animations are ignored, so they never hold the step back.
    steps.push_back (expect ("the open loop timings leave the transport and the timeline in view",
                             "(document.getElementById('loop-timing-popover').hidden ? (document.getElementById('loop-toggle-btn')"
                             ".dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true })), 'opening') : "
                             "document.getAnimations().some((m) => m.playState === 'running' && m.effect?.getComputedTiming().endTime !== Infinity) ? 'moving' : "
                                 + seenOnStage ("['#loop-in-input', '#loop-out-input', '#np-prev-btn', '#np-playpause-btn', '#np-next-btn', "
                                                "'#np-progress-track', '#loop-toggle-btn', '#sync-btn']")
                                 + ")",
                             "ok"));
    steps.push_back (keyStateShot ("loop-timings-open"));
    // An Escape keydown on the document should drop the timings-open class from the loop actions.
    steps.push_back (expect ("the loop timings close", "(document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })), "
                             "document.querySelector('.timeline-loop-actions').classList.contains('timings-open'))", "false"));
    return steps;
}

// Orange pixels in and just round the located box, at least most of its perimeter.
PageChecks::Step RealEditorApp::ringedInOrange (const juce::String& name)
{
    // The start action is empty; all the work is in the check.
    return { name, [] {},
             [this] {
                 const auto shot = screenshot.getSiblingFile (screenshot.getFileNameWithoutExtension() + "-focus-probe.png");
                 if (! pluginhost::saveScreenshot (*window, shot))
                     return false;
                 const auto image = juce::ImageFileFormat::loadFrom (shot);
                 const auto origin = window->getScreenPosition();
                 // `located` is in screen coordinates, so the window origin is subtracted to reach
                 // image pixels. The box grows by 4 on each side so a ring drawn just outside is
                 // counted, e.g. 100x20 becomes 108x28.
                 const auto area = juce::Rectangle<int> (located.x - origin.x, located.y - origin.y, located.width, located.height).expanded (4);
                 int orange = 0;
                 for (auto y = area.getY(); y < area.getBottom(); ++y)
                     for (auto x = area.getX(); x < area.getRight(); ++x)
                     {
                         const auto pixel = image.getPixelAt (x, y);
                         const int red = pixel.getRed(), green = pixel.getGreen(), blue = pixel.getBlue();
                         // Orange means warm and bright: (230,130,40) passes, while a grey like
                         // (120,120,120) fails on red minus green.
                         if (red >= 90 && red - green >= 40 && green - blue >= 10)
                             ++orange;
                     }
                 std::cout << orange << " orange pixels round a perimeter of " << 2 * (located.width + located.height) << std::endl;
                 // Needs 80% of the perimeter 2(w+h) in pixel count: for 100x20, (120)*8/5 = 192
                 // of 240.
                 return orange >= (located.width + located.height) * 8 / 5;
             } };
}
