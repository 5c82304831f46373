/*
 * Implements the size rules. Drag widths and stored widths become whole sizes through
 * heightForWidth, so they keep the 540:194 aspect. resizeStep keeps the grip's state in the
 * caller's GripDrag between calls and writes the width file only on end. applyPreset writes the
 * preset file, and storedSize reads both files back, trying the width file first.
 */
#include "plugin/editor/WindowSizing.h"

#include "plugin/editor/SettingsFiles.h"
#include "plugin/processor/SettingsFolder.h"

namespace windowsize
{
namespace
{
constexpr Size presets[] = { { 540, 194 }, { 650, 234 }, { 780, 280 }, { 936, 336 } };

// The new width follows whichever drag direction asks for more, with the vertical move turned into
// a width at the aspect. E.g. from 540 by 194, a move of (+20, +50) gives byWidth 560 and byHeight
// 244*540/194 ≈ 679, so the width is 679, inside 540..1300. The window is resized only when the
// width actually changes.
void dragTo (const GripDrag& drag, juce::Point<int> mouse, SizedWindow& window)
{
    const auto dx = mouse.x - drag.dragStartMouseX;
    const auto dy = mouse.y - drag.dragStartMouseY;
    const auto byHeight = (drag.dragStartHeight + dy) * 540.0 / 194.0;
    const auto byWidth = static_cast<double> (drag.dragStartWidth + dx);
    const auto width = juce::jlimit (minWidth, maxWidth, juce::roundToInt (juce::jmax (byHeight, byWidth)));
    if (width != window.currentSize().width)
        window.applySize (sizeForWidth (width));
}
} // namespace

int heightForWidth (int width)
{
    return juce::roundToInt (width * 194.0 / 540.0);
}

Size sizeForWidth (int width)
{
    return { width, heightForWidth (width) };
}

int validPresetIndex (int index)
{
    return index >= 0 && index <= 3 ? index : defaultPreset;
}

Size presetSize (int index)
{
    return presets[validPresetIndex (index)];
}

Size storedSize (platform::Folders& folders)
{
    // 0 is the fallback for no stored width. Any value under 1 falls back to the stored preset's
    // width, and the result is clamped into minWidth..maxWidth.
    auto width = settings::readIntegerSetting (folders, 0, widthFileName);
    if (width < 1)
        width = presetSize (settings::readIntegerSetting (folders, defaultPreset, presetFileName)).width;
    return sizeForWidth (juce::jlimit (minWidth, maxWidth, width));
}

int resizeStep (GripDrag& drag, const juce::String& step, juce::Point<float> mouse, SizedWindow& window,
                platform::Folders& folders)
{
    const auto position = mouse.roundToInt();
    if (step == "begin")
    {
        const auto size = window.currentSize();
        // begin always restarts the drag from the window's current size, even when a drag is
        // already in progress.
        drag = { position.x, position.y, size.width, size.height, true };
    }
    else if (step == "move" && drag.dragging)
    {
        dragTo (drag, position, window);
    }
    else if (step == "end" && drag.dragging)
    {
        dragTo (drag, position, window);
        drag.dragging = false;
        // Only the end of a drag stores the width, so moves cause no file writes.
        settings::writeIntegerSetting (folders, window.currentSize().width, widthFileName);
    }
    return window.currentSize().width;
}

int applyPreset (int requestedIndex, SizedWindow& window, platform::Folders& folders)
{
    const auto index = validPresetIndex (requestedIndex);
    settings::writeIntegerSetting (folders, index, presetFileName);
    window.applySize (presetSize (index));
    return index;
}
} // namespace windowsize
