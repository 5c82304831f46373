// Driving the real editor: where controls lie on screen, the real pointer on them, screenshots of a still page.
#include "RealEditorApp.h"
#include "host/EditorWindow.h"

#include <iostream>

// Taken once the page has presented the state and stands still: four
// animation frames on with no transition or animation that ends still
// running, so the window shows what the check saw, not a control on its
// way there (a label sliding back in reads cut).
PageChecks::Step RealEditorApp::keyStateShot (const juce::String& name)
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

void RealEditorApp::countStillFrames()
{
    evaluate ("(window.__presented = 0, (function count() {"
              " const moving = document.getAnimations().some((motion) => motion.playState === 'running' && motion.effect?.getComputedTiming().endTime !== Infinity);"
              " window.__presented = moving ? 0 : window.__presented + 1;"
              " if (window.__presented < 4) requestAnimationFrame(count); })(), 'counting')");
}

bool RealEditorApp::stillFramesCounted()
{
    if (lastResult == "4")
        return true;
    ask ("String(window.__presented)");
    return false;
}

// Finds where an element lies on the screen, into `located`.
PageChecks::Step RealEditorApp::locate (const juce::String& selector)
{
    return { "where " + selector + " lies on the screen", [this, selector] { evaluate (windowBoxOf (selector)); },
             [this, selector] {
                 const auto parts = juce::StringArray::fromTokens (lastResult, ",", {});
                 if (parts.size() != 4 || ! pointer.isOpen())
                 {
                     ask (windowBoxOf (selector));
                     return false;
                 }
                 const auto origin = editor->getBrowser()->getScreenPosition();
                 located = { origin.x + parts[0].getIntValue(), origin.y + parts[1].getIntValue(), parts[2].getIntValue(), parts[3].getIntValue() };
                 return located.width > 0 && located.height > 0;
             } };
}

void RealEditorApp::clickLocated()
{
    pointer.moveTo (located.x + 1, located.y + 1);
    pointer.moveTo (located.x + located.width / 2, located.y + located.height / 2);
    pointer.setPressed (true);
    pointer.setPressed (false);
}

int RealEditorApp::countColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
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

void RealEditorApp::chooseSide (bool b) { processor->parameters.getParameter ("streamActive")->setValueNotifyingHost (b ? 1.0f : 0.0f); }

// The page rebuilt at a size preset: the new page is ready at the new width.
PageChecks::Step RealEditorApp::rebuildAt (int preset, int width)
{
    return { .name = "the page rebuilt at " + juce::String (width),
             .start = [this, preset] {
                 evaluate ("(window.__rebuilding = true, " + invoke ("setGuiScale", "[" + juce::String (preset) + "]", 9020) + ", 'asked')");
             },
             .done = [this, width] {
                 if (lastResult == "true" && editor->getWidth() == width)
                     return true;
                 ask ("String(document.documentElement.classList.contains('interface-ready') && !window.__rebuilding)");
                 return false;
             },
             .startsWebView = true };
}
