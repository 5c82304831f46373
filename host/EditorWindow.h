#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Shows a plug-in's editor in a window of its own, as a DAW does.
namespace pluginhost
{
// JUCE sets WM_PROTOCOLS and friends on every window it makes, looking the
// atoms up without creating them: on an X server where no window manager ever
// made them (a bare Xvfb) the lookup gives 0 and the server ends the process
// with BadAtom. This makes them, on a connection kept until the process ends
// (the server forgets atoms when its last client leaves).
void makeWindowManagerAtoms();

class EditorWindow : public juce::DocumentWindow
{
public:
    explicit EditorWindow (juce::AudioPluginInstance& instance);
    ~EditorWindow() override;

    // The plug-in's own editor, or null when it has none.
    juce::AudioProcessorEditor* getEditor() const;

    void closeButtonPressed() override {}
};

// The X window id of the window, for screenshot tools; 0 when it has none.
unsigned long nativeWindowId (juce::Component& window);

// Saves a PNG of the screen area of the window with ImageMagick's import, so
// that the web view's own X window is in it too. False on failure.
bool saveScreenshot (juce::Component& window, const juce::File& png);

// A web view paints from its own process some time after its window shows: on
// a busy machine that can be many seconds. Runs the message loop and takes
// screenshots until one shows more than a flat background: the first drawn
// frame of a page that shows itself only once its fonts are in. False when
// none did within the time (the last screenshot is kept for a look).
bool saveDrawnScreenshot (juce::Component& window, const juce::File& png, int timeoutMs);

// Whether an image holds more than a few colours (a window that drew nothing
// is one flat colour).
bool showsSomething (const juce::Image& image);
} // namespace pluginhost
