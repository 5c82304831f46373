// The settings sheet's pass-through page, opened over the loudness panel.
#include "RealEditorApp.h"
#include "host/EditorWindow.h"
#include "plugin/processor/PassThroughFlags.h"

#include <iostream>

// Where each part of the pass-through page lies, in design pixels, once
// it is drawn at full strength: each one inside the stage and topmost at
// its centre, the footer and byline where the sheet puts them. Answers
// "seen" or what is wrong. WebKit may give rectangles under the stage's
// zoom unzoomed, so the scale is applied where they are not.
juce::String RealEditorApp::passThroughPageSeen()
{
    return R"js((() => {
  const stage = document.getElementById('stage');
  if (getComputedStyle(document.getElementById('settings-menu')).opacity !== '1') return 'fading';
  const frame = stage.getBoundingClientRect();
  const zoom = Number(stage.style.zoom) || 1;
  const zoomed = Math.abs(frame.width - 540 * zoom) < Math.abs(frame.width - 540);
  const toDesign = zoomed ? 1 / zoom : 1;
  const toClient = zoomed ? 1 : zoom;
  const parts = [['byline', '.wordmark-byline'], ['category', '[data-settings-page="passthrough"]'], ['enable', 'label:has(#pass-through-toggle)'],
['status', '#pass-through-status'], ['keep', 'label.pass-through-keep'], ['hint', '.pass-through-keep-hint'],
['address', '#support-address'], ['copy', '#support-copy-btn'], ['version', '#settings-version']];
  const at = {};
  for (const [name, selector] of parts) {
const element = document.querySelector(selector);
if (!element) return name + ' missing';
const box = element.getBoundingClientRect();
const d = { left: (box.left - frame.left) * toDesign, top: (box.top - frame.top) * toDesign, right: (box.right - frame.left) * toDesign, bottom: (box.bottom - frame.top) * toDesign };
if (box.width < 1 || box.height < 1 || d.left < -0.6 || d.top < -0.6 || d.right > 540.6 || d.bottom > 194.6) return name + ' outside the stage at ' + JSON.stringify(d);
const hit = document.elementFromPoint((box.left + box.right) / 2 * toClient, (box.top + box.bottom) / 2 * toClient);
if (!hit || !element.contains(hit)) return name + ' covered by ' + (hit ? hit.tagName + '#' + hit.id : 'nothing');
at[name] = d;
  }
  if (stage.scrollTop || stage.scrollLeft) return 'the stage scrolled';
  const near = (a, b) => Math.abs(a - b) <= 0.75;
  if (!near(at.version.left, 14) || !near(at.version.bottom, 186)) return 'version at ' + JSON.stringify(at.version);
  if (!(at.version.right < at.address.left)) return 'the version after the address';
  if (!near(at.copy.left - at.address.right, 4)) return 'copy button at ' + JSON.stringify(at.copy);
  if (!near(at.byline.bottom, 29)) return 'byline at ' + JSON.stringify(at.byline);
  if (!near(at.enable.right - at.enable.left, 270) || !near(at.keep.right - at.keep.left, 270)) return 'rows ' + JSON.stringify([at.enable, at.keep]);
  if (!(at.enable.bottom < at.status.top && at.status.bottom < at.keep.top && at.keep.bottom < at.hint.top)) return 'rows out of order';
  return 'seen';
})())js";
}

// The page's settings button opens its sheet over the open loudness panel;
// the pass-through page is chosen right after, as that panel closes, and
// the screenshot waits until the page is seen whole. Pass-through was
// switched on earlier, and the helper answers that it cannot capture here.
void RealEditorApp::checkSettingsSheet()
{
    settings::passThroughEnabledFlag (environment->platform().folders()) = true;
    helperStandIn = std::make_unique<HelperThatCannotCapture> (environment->platform());
    std::vector<PageChecks::Step> steps {
        expect ("the loudness panel is still open", "document.getElementById('loudness-centre').classList.contains('active')", "true"),
        expect ("the settings sheet opens",
                "(window.__sheetAsked || (window.__sheetAsked = true, document.getElementById('settings-pick').click()), "
                "document.getElementById('settings-menu').classList.contains('open'))",
                "true"),
        expect ("the pass-through page is shown with its status",
                "(window.__passThroughAsked || (window.__passThroughAsked = true, document.querySelector('[data-settings-page=\"passthrough\"]').click()), "
                "document.getElementById('settings-menu').dataset.page === 'passthrough' && document.getElementById('pass-through-status').textContent !== '')",
                "true"),
        expect ("the status says what this system needs, and the choice stays ticked to be undone",
                "(() => { const box = document.getElementById('pass-through-toggle'); "
                "return [document.getElementById('pass-through-status').textContent, box.checked, box.disabled].join('|'); })()",
                "Needs a sound server that mixes in floating point, such as PipeWire. Your reference plays as before.|true|false"),
        expect ("the pass-through page is seen whole", passThroughPageSeen(), "seen"),
    };
    checks = std::make_unique<PageChecks> (std::move (steps), [this] { forgetEarlierAnswers(); }, [this] (bool ok, juce::String failed) {
        if (! ok)
            return fail ("check failed: " + failed + " (page: " + lastResult + ")");
        const auto sheetShot = screenshot.getSiblingFile (screenshot.getFileNameWithoutExtension() + "-settings.png");
        if (! pluginhost::saveScreenshot (*window, sheetShot))
            return fail ("cannot save " + sheetShot.getFullPathName());
        std::cout << "screenshot: " << sheetShot.getFullPathName() << std::endl << "all checks passed" << std::endl;
        finish (0);
    });
}
