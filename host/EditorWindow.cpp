/*
 * Puts a plug-in's editor in a borderless window at the screen's top-left and takes screenshots of
 * it on X11. Before the first window, a once-only X connection interns the window manager's atoms
 * and stays open; the window constructor triggers it through its title argument. Screenshots crop
 * the root window with ImageMagick's import. saveDrawnScreenshot repeats them, pumping messages
 * between tries, until showsSomething finds enough colours.
 */
#include "host/EditorWindow.h"
#include "host/MessagePump.h"

#include <iostream>
#include <set>

#include <X11/Xlib.h>

namespace pluginhost
{
namespace
{
void internWindowManagerAtoms (Display* display)
{
    const char* names[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                            "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" };
    Atom atoms[std::size (names)];
    // With only_if_exists False, missing atoms are created; a result of 0 means at least one was
    // not made.
    if (XInternAtoms (display, const_cast<char**> (names), (int) std::size (names), False, atoms) == 0)
        std::cerr << "the X server did not make the window manager's atoms" << std::endl;
    // Waits until the server has handled the request, so the atoms exist before another connection
    // looks them up.
    XSync (display, False);
}

// The connection stays open, so the atoms last; null without a display.
Display* displayWithWindowManagerAtoms()
{
    Display* const display = XOpenDisplay (nullptr);
    if (display == nullptr)
        std::cerr << "no X display to make the window manager's atoms on" << std::endl;
    else
        internWindowManagerAtoms (display);
    return display;
}
} // namespace

// Once per process, the display kept reachable in a static. Without the
// atoms the first window ends the process with BadAtom: say why.
void makeWindowManagerAtoms()
{
    // A function-local static is initialised once, even across threads, and the connection is
    // never closed.
    [[maybe_unused]] static Display* const keptOpen = displayWithWindowManagerAtoms();
}

namespace
{
// Used for the title, so the atoms are made before the DocumentWindow base is built.
juce::String titleMakingAtomsFirst (juce::AudioPluginInstance& instance)
{
    makeWindowManagerAtoms();
    return instance.getName();
}
} // namespace

EditorWindow::EditorWindow (juce::AudioPluginInstance& instance)
    : juce::DocumentWindow (titleMakingAtomsFirst (instance), juce::Colours::black, 0)
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (0);
    // With no editor the window stays empty and getEditor gives null; true makes the window follow
    // the editor's size.
    if (auto* editor = instance.createEditorIfNeeded())
        setContentOwned (editor, true);
    setTopLeftPosition (0, 0);
    setVisible (true);
}

EditorWindow::~EditorWindow()
{
    clearContentComponent();
}

juce::AudioProcessorEditor* EditorWindow::getEditor() const
{
    // Null when there is no content or it is not an editor.
    return dynamic_cast<juce::AudioProcessorEditor*> (getContentComponent());
}

unsigned long nativeWindowId (juce::Component& window)
{
    auto* peer = window.getPeer();
    return peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

bool saveScreenshot (juce::Component& window, const juce::File& png)
{
    const auto bounds = window.getScreenBounds();
    juce::ChildProcess import;
    // The crop geometry is WIDTHxHEIGHT+X+Y, for example 800x600+0+0 for an 800 by 600 window at
    // the top-left.
    const juce::StringArray command { "import", "-window", "root", "-crop",
                                      juce::String (bounds.getWidth()) + "x" + juce::String (bounds.getHeight()) + "+"
                                          + juce::String (bounds.getX()) + "+" + juce::String (bounds.getY()),
                                      png.getFullPathName() };
    // Removed first, so a file left by an earlier run cannot pass as this one's screenshot.
    png.deleteFile();
    if (! import.start (command))
        return false;
    import.waitForProcessToFinish (20000);
    // Waits at most 20 s; success needs exit code 0 and the file on disk.
    return import.getExitCode() == 0 && png.existsAsFile();
}

bool showsSomething (const juce::Image& image)
{
    if (! image.isValid())
        return false;
    std::set<juce::uint32> colours;
    constexpr size_t enough = 16;
    // Every second pixel in each direction, a quarter of them, is checked. It stops at the 16th
    // distinct ARGB value, so a flat window of one colour gives false.
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            if (colours.insert (image.getPixelAt (x, y).getARGB()).second && colours.size() >= enough)
                return true;
    return false;
}

bool saveDrawnScreenshot (juce::Component& window, const juce::File& png, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // A timeout of 0 makes no attempt and returns false.
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        // A web page that keeps its window black until it is ready to be seen
        // (this plug-in's page waits for its font) is drawn whole once it shows.
        if (saveScreenshot (window, png) && showsSomething (juce::ImageFileFormat::loadFrom (png)))
            return true;
        // Lets the web view and the plug-in's timers run for 100 ms before the next try.
        pumpMessages (100);
    }
    return false;
}
} // namespace pluginhost
