// The preview preset list in WebKitGTK, opened by the keys on its last preset and turned by the wheel to its end.
#include "RealEditorApp.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

// The last preset chosen, then the list opened on it by Down on the picker:
// that preset is drawn whole, above the list's bottom padding. The keys go to the page's own handler:
// XTest keys do not reach WebKit's child.
std::vector<PageChecks::Step> RealEditorApp::previewListSteps()
{
    const juce::String pressDown = "document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true }))";
    std::vector<PageChecks::Step> steps {
        expect ("the last preset chosen in the preview list",
                "(() => { const column = document.getElementById('streaming-preview'), picker = document.getElementById('preview-preset');"
                " if (column.hidden) { document.getElementById('preview-menu-btn').click(); return 'opening'; }"
                " if (picker.textContent === 'Original - Lossless' && document.getElementById('preview-preset-menu').hidden) return 'chosen';"
                " if (document.getElementById('preview-preset-menu').hidden) picker.click();"
                " document.querySelector('#preview-preset-menu [data-preset=\"10\"]').click(); return 'choosing'; })()",
                "chosen"),
        expect ("the list opened by the keys on the last preset",
                "(document.getElementById('preview-preset-menu').hidden && (document.getElementById('preview-preset').focus(), " + pressDown + "),"
                " document.activeElement.textContent)",
                "Original - Lossless"),
        expect ("the last preset is drawn whole above the list's padding", lastPresetRoom(), "whole"),
        keyStateShot ("preview-list-end"),
    };
    for (const auto& [preset, width] : { std::pair { -1, 780 }, std::pair { 0, 540 }, std::pair { 3, 936 } })
    {
        if (preset >= 0)
            steps.push_back (rebuildAt (preset, width));
        for (auto& step : previewWheelSteps (width))
            steps.push_back (std::move (step));
    }
    steps.push_back (expect ("the preview column closes",
                "(document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })),"
                " document.getElementById('preview-menu-btn').click(), document.getElementById('streaming-preview').hidden)",
                "true"));
    return steps;
}

// The list opened at its top, then turned with the real wheel until it goes
// no further: the last preset lies whole inside the list, and the screen
// shows its chosen row's colour down to the row's last pixel.
std::vector<PageChecks::Step> RealEditorApp::previewWheelSteps (int width)
{
    const auto suffix = " at " + juce::String (width);
    auto scrolled = std::make_shared<juce::String>();
    return {
        expect ("the preview list open at its top" + suffix,
                "(() => { const column = document.getElementById('streaming-preview'), list = document.getElementById('preview-preset-menu');"
                " if (column.hidden) { document.getElementById('preview-menu-btn').click(); return 'opening'; }"
                " if (list.hidden) { document.getElementById('preview-preset').click(); return 'opening the list'; }"
                " list.scrollTop = 0; return document.getAnimations().some((m) => m.playState === 'running' && m.effect?.getComputedTiming().endTime !== Infinity)"
                " ? 'moving' : 'top ' + list.scrollTop; })()",
                "top 0"),
        locate ("#preview-preset-menu"),
        { "the wheel turns the list to its end" + suffix,
          [this, scrolled] {
              scrolled->clear();
              pointer.moveTo (located.x + located.width / 2, located.y + 4);
              pointer.moveTo (located.x + located.width / 2, located.y + located.height / 2);
              pointer.turnWheel (12);
          },
          [this, scrolled] {
              // At its end once two readings in a row agree; each reading is
              // taken once, as the page answers only one question at a time.
              const auto reading = std::exchange (lastResult, {});
              ask ("String(document.getElementById('preview-preset-menu').scrollTop)");
              if (reading.isEmpty())
                  return false;
              const auto settled = reading == *scrolled && reading.getDoubleValue() > 0;
              *scrolled = reading;
              return settled;
          } },
        expect ("the last preset lies whole inside the list" + suffix, lastPresetInsideList(), "whole"),
        locate ("#preview-preset-menu [data-preset=\"10\"]"),
        { "the screen shows the last preset's row down to its last pixel" + suffix, [] {},
          [this] {
              // A strip across the row's bottom pixel rows, clear of its rounded corners.
              const TestPointer::Box strip { located.x + 4, located.y + located.height - 2, std::max (1, located.width - 8), 1 };
              const auto pixels = pointer.pixelsOf (strip);
              const auto chosen = std::count_if (pixels.begin(), pixels.end(), [] (std::uint32_t pixel) {
                  const auto near = [] (std::uint32_t value, std::uint32_t wanted) { return std::abs ((int) value - (int) wanted) <= 8; };
                  return near ((pixel >> 16) & 0xff, 0x41) && near ((pixel >> 8) & 0xff, 0x41) && near (pixel & 0xff, 0x49);
              });
              lastResult = juce::String ((int) chosen) + " of " + juce::String ((int) pixels.size()) + " pixels in the chosen row's colour";
              return ! pixels.empty() && chosen * 2 >= (long) pixels.size();
          } },
        keyStateShot ("preview-list-wheel-end-" + juce::String (width)),
        expect ("the preview list closes" + suffix,
                "(document.getElementById('preview-preset-menu').hidden || document.getElementById('preview-preset').click(),"
                " document.getElementById('preview-preset-menu').hidden)",
                "true"),
    };
}

// "whole", or where the last option lies against the list's edges.
juce::String RealEditorApp::lastPresetInsideList()
{
    return R"js((() => {
  const list = document.getElementById('preview-preset-menu');
  const outer = list.getBoundingClientRect(), box = list.querySelector('[data-preset="10"]').getBoundingClientRect();
  return box.top >= outer.top - 0.01 && box.bottom <= outer.bottom + 0.01 ? 'whole'
       : 'cut: ' + (box.top - outer.top).toFixed(2) + ' from the top, ' + (outer.bottom - box.bottom).toFixed(2) + ' from the bottom';
})())js";
}

// "whole", or where the last option lies against the list's padding box, in
// the list's own pixels (WebKit gives the rectangles under the stage's zoom
// unzoomed; the ratio of the drawn box to the layout box takes either).
juce::String RealEditorApp::lastPresetRoom()
{
    return R"js((() => {
  if (document.getAnimations().some((m) => m.playState === 'running' && m.effect?.getComputedTiming().endTime !== Infinity)) return 'moving';
  const list = document.getElementById('preview-preset-menu');
  const last = [...list.querySelectorAll('[role="option"]')].at(-1);
  const outer = list.getBoundingClientRect(), box = last.getBoundingClientRect();
  const scale = outer.height / list.offsetHeight;
  const padding = parseFloat(getComputedStyle(list).paddingBottom) * scale;
  const top = (box.top - outer.top) / scale, bottom = (outer.bottom - padding - box.bottom) / scale;
  return top >= 0 && bottom >= -0.5 ? 'whole' : 'cut: ' + top.toFixed(2) + ' above, ' + bottom.toFixed(2) + ' below';
})())js";
}
