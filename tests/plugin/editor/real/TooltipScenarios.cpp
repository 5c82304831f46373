// Native tooltips in WebKitGTK under the real X pointer.
#include "RealEditorApp.h"

#include <iostream>

// Returns true when any popup the pointer reports overlaps `controlBox`, so it depends on the
// first step having filled that box in; with no popups it returns false.
bool RealEditorApp::coversControl()
{
    for (const auto& popup : pointer.popups())
        if (popup.intersects (controlBox))
            return true;
    return false;
}

// Native tooltips in WebKitGTK: hovering a titled control shows one; while
// the control is pressed and dragged a little, none covers it.
std::vector<PageChecks::Step> RealEditorApp::tooltipSteps()
{
    const juce::String control = "#sync-btn";
    // The script measures the control in page pixels and converts them to window pixels. If the
    // stage's width is nearer 540 × zoom than 540, the rectangle already carries the zoom and is
    // used as it is; otherwise it is multiplied by the zoom. For example, with zoom 2, a width of
    // 1080 gives a factor of 1 and a width of 540 gives 2.
    const auto where = [this, control] {
        evaluate ("(() => { const stage = document.getElementById('stage'), box = document.querySelector('" + control + "').getBoundingClientRect();"
                  " const zoom = parseFloat(stage.style.zoom) || 1;"
                  " const toWindow = Math.abs(stage.getBoundingClientRect().width - 540 * zoom) < Math.abs(stage.getBoundingClientRect().width - 540) ? 1 : zoom;"
                  " return [box.left, box.top, box.width, box.height].map((v) => Math.round(v * toWindow)).join(','); })()");
    };
    return {
        { "the titled control's place on screen", where,
          [this] {
              const auto parts = juce::StringArray::fromTokens (lastResult, ",", {});
              // The check keeps failing until the script's result has four numbers and the pointer
              // is open. The offsets are then moved to screen coordinates by adding the browser's
              // screen position.
              if (parts.size() != 4 || ! pointer.isOpen())
                  return false;
              const auto origin = editor->getBrowser()->getScreenPosition();
              controlBox = TestPointer::Box { origin.x + parts[0].getIntValue(), origin.y + parts[1].getIntValue(), parts[2].getIntValue(), parts[3].getIntValue() };
              return controlBox.width > 0;
          } },
        { "a tooltip shows by the hovered control",
          [this] {
              // A move near the corner comes before the move to the centre, so the pointer really
              // moves into the control rather than appearing over it.
              pointer.moveTo (controlBox.x + 2, controlBox.y + 2);
              pointer.moveTo (controlBox.x + controlBox.width / 2, controlBox.y + controlBox.height / 2);
          },
          [this] {
              const auto shown = pointer.popups();
              // Any tooltip counts wherever it shows. The printed boxes are there only to compare
              // positions by eye.
              for (const auto& popup : shown)
                  std::cout << "tooltip at " << popup.x << "," << popup.y << " " << popup.width << "x" << popup.height << ", control at "
                            << controlBox.x << "," << controlBox.y << " " << controlBox.width << "x" << controlBox.height << std::endl;
              return ! shown.empty();
          } },
        keyStateShot ("tooltip-hover"),
        { "the press puts the hover tooltip away",
          [this] {
              // The press is followed by a small drag while held. The check waits until no popup
              // overlaps the control.
              pointer.setPressed (true);
              pointer.moveTo (controlBox.x + controlBox.width / 2 + 2, controlBox.y + controlBox.height / 2 + 1);
          },
          [this] { return ! coversControl(); } },
        { "no tooltip comes over the control while it stays pressed",
          [this] { pressedAt = juce::Time::getMillisecondCounter(); },
          [this] {
              // That nothing shows for a while is what is checked: twice a
              // tooltip's delay. A covering one fails the step for good.
              pressedCovered = pressedCovered || coversControl();
              // `pressedCovered` never goes back to false, so a single covering tooltip makes the
              // step fail. It passes only after 1.5 s without one.
              if (pressedCovered)
                  lastResult = "a tooltip covers the pressed control";
              return ! pressedCovered && juce::Time::getMillisecondCounter() - pressedAt > 1500;
          } },
        keyStateShot ("tooltip-pressed"),
        { "the press ends away from the control",
          [this] {
              // The pointer leaves before the release, so the release does not land on the control
              // as a click.
              pointer.moveTo (controlBox.x - 200, controlBox.y - 40);
              pointer.setPressed (false);
          },
          [this] { return true; } },
    };
}
