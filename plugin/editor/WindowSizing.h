#pragma once

#include "platform/Folders.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's size rules: four presets, or a free width at the 540:194
// aspect, and the drag of the page's resize grip.
namespace windowsize
{
inline constexpr int minWidth = 540;
inline constexpr int maxWidth = 1300;
inline constexpr int defaultPreset = 1;
inline constexpr const char* widthFileName = "gui-width.txt";
inline constexpr const char* presetFileName = "gui-scale.txt";

struct Size
{
    int width = 0;
    int height = 0;
    bool operator== (const Size&) const = default;
};

int heightForWidth (int width);
Size sizeForWidth (int width);
// Indices outside 0..3 give the default preset.
int validPresetIndex (int index);
Size presetSize (int index);
// What a new editor opens at: a stored drag width wins over a stored preset.
Size storedSize (platform::Folders& folders);

// The window whose size the rules change.
class SizedWindow
{
public:
    virtual ~SizedWindow() = default;
    virtual Size currentSize() const = 0;
    virtual void applySize (Size size) = 0;
};

// Where a resize drag started (logical screen pixels and window size).
struct GripDrag
{
    int dragStartMouseX = 0;
    int dragStartMouseY = 0;
    int dragStartWidth = 0;
    int dragStartHeight = 0;
    bool dragging = false;
};

// One step of the grip ("begin", "move", "end"; anything else does nothing);
// answers the window width after it. "end" stores the width.
int resizeStep (GripDrag& drag, const juce::String& step, juce::Point<float> mouse, SizedWindow& window,
                platform::Folders& folders);

// Applies and stores a preset; answers the index actually applied.
int applyPreset (int requestedIndex, SizedWindow& window, platform::Folders& folders);
} // namespace windowsize
