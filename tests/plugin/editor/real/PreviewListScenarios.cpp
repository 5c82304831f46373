// The preview preset list in WebKitGTK, opened by the keys on its last preset.
#include "RealEditorApp.h"

// The last preset chosen, then the list opened on it by Down on the picker:
// that preset is drawn whole, above the list's bottom padding. The keys go to the page's own handler:
// XTest keys do not reach WebKit's child.
std::vector<PageChecks::Step> RealEditorApp::previewListSteps()
{
    const juce::String pressDown = "document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true }))";
    return {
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
        expect ("the preview column closes",
                "(document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })),"
                " document.getElementById('preview-menu-btn').click(), document.getElementById('streaming-preview').hidden)",
                "true"),
    };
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
