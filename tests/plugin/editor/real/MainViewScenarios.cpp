// The main view as a user sees it: A and B selected, the tour's preview step, a long title, the gain label.
#include "RealEditorApp.h"

// What a user sees in the main view with A and with B selected, and at
// the tour's preview step: each named element drawn, inside the stage and
// topmost at its centre (the same test as the Chromium harness's), with a
// screenshot of each state beside the main one.
std::vector<PageChecks::Step> RealEditorApp::withKeyStates (std::vector<PageChecks::Step> steps)
{
    const juce::String controls = "['#ab-toggle', '#np-prev-btn', '#np-playpause-btn', '#np-next-btn', '#np-progress-track', "
                                  "'#loop-toggle-btn', '#sync-btn', '#gain-field-input', '#gain-auto-btn', '#gain-reset-btn', "
                                  "'#preview-menu-btn', '#header-loudness-btn', '#unified-search-btn', '#settings-pick', "
                                  "'#lufs-value-a', '#lufs-value-b']";
    // As the host would: through the parameter.
    const auto selectSide = [this] (bool b) {
        return [this, b] { processor->parameters.getParameter ("streamActive")->setValueNotifyingHost (b ? 1.0f : 0.0f); };
    };
    steps.push_back (expect ("no tour over the main view",
                             "(document.querySelector('.tutorial-card [data-action=\"close\"]')?.click(), "
                             "document.querySelector('.tutorial-overlay') ? 'tour shown' : 'ok')",
                             "ok"));
    steps.push_back (expect ("the main view with A selected is seen whole",
                             "(!document.getElementById('panel-stack').classList.contains('sel-a') ? 'B selected' : " + seenOnStage (controls) + ")",
                             "ok", selectSide (false)));
    steps.push_back (keyStateShot ("main-a"));
    steps.push_back (expect ("the main view with B selected is seen whole",
                             "(!document.getElementById('panel-stack').classList.contains('sel-b') ? 'A selected' : " + seenOnStage (controls) + ")",
                             "ok", selectSide (true)));
    steps.push_back (expect ("the caption is clear of B's bar", captionClearOfBar(), "ok"));
    steps.push_back (keyStateShot ("main-b"));
    steps.push_back (expect ("the tour's preview step lights the column where it rests", previewStepLit(), "ok",
                             [this] { evaluate ("document.getElementById('replay-tutorial').click()"); }));
    steps.push_back (keyStateShot ("tour-preview"));
    steps.push_back (expect ("the tour closes", "(document.querySelector('.tutorial-card [data-action=\"close\"]')?.click(), "
                             "document.querySelector('.tutorial-overlay') ? 'tour shown' : 'ok')", "ok"));
    steps.push_back (expect ("\"Gain match\" comes back whole once the preview column has closed", gainLabelWhole(), "whole at 780"));
    steps.push_back (expect ("a long title ends before the transport and scrolls to its end", longTitleRow(), "ok",
                             [this] { player->update ([] (auto& state) { state.title = longTitle().toStdString(); }); }));
    steps.push_back (keyStateShot ("long-title-end"));
    for (auto& step : tooltipSteps())
        steps.push_back (std::move (step));
    for (auto& step : tooltipAfterClickSteps())
        steps.push_back (std::move (step));
    for (const auto& [preset, width] : { std::pair { 0, 540 }, std::pair { 3, 936 }, std::pair { 2, 780 } })
    {
        steps.push_back (rebuildAt (preset, width));
        steps.push_back (expect ("\"Gain match\" is drawn whole at " + juce::String (width), gainLabelWhole(), "whole at " + juce::String (width)));
    }
    steps.push_back (keyStateShot ("gain-label"));
    for (auto& step : previewListSteps())
        steps.push_back (std::move (step));
    for (auto& step : levelBarSteps())
        steps.push_back (std::move (step));
    for (auto& step : controlsInUseSteps())
        steps.push_back (std::move (step));
    steps.push_back (expect ("the loudness panel's A side reads the mix", mixLoudnessRead(), "near", [this] { playMix(); }));
    steps.back().timeoutMs = 90000;
    steps.push_back (keyStateShot ("loudness-mix"));
    // The main screenshot follows at once: taken on a page that stands still.
    steps.push_back ({ "the page stands still", [this] { countStillFrames(); },
                       [this] { return stillFramesCounted(); } });
    return steps;
}

juce::String RealEditorApp::captionClearOfBar()
{
    return R"js((() => {
  const range = document.createRange();
  range.selectNodeContents(document.getElementById('monitor-caption'));
  const text = range.getClientRects()[0];
  const bar = document.querySelector('.monitor-meter-column[data-side=b] .lufs-meter').getBoundingClientRect();
  if (!text) return 'no caption text';
  return text.right <= bar.left ? 'ok' : 'REFERENCE ends at ' + text.right + ', the bar starts at ' + bar.left;
})())js";
}

// Steps the replayed tour on to the preview step, then waits until the
// spotlight holds the opened column and the ear chip inside the stage.
juce::String RealEditorApp::previewStepLit()
{
    return R"js((() => {
  const title = document.querySelector('.tutorial-title')?.textContent;
  if (!title) return 'no tour';
  if (document.querySelector('.tutorial-overlay.stepping')) return 'stepping';
  if (title !== 'Streaming quality preview') { document.querySelector('.tutorial-card [data-action="next"]').click(); return 'at ' + title; }
  const box = (selector) => document.querySelector(selector).getBoundingClientRect();
  const spot = box('.tutorial-spotlight'), stage = box('#stage'), column = box('#streaming-preview'), chip = box('#preview-menu-btn');
  if (column.width < 100) return 'the column is closed';
  if (spot.left < stage.left - 0.5 || spot.top < stage.top - 0.5 || spot.right > stage.right + 0.5 || spot.bottom > stage.bottom + 0.5) return 'the light leaves the stage';
  if (column.left < spot.left || chip.right > spot.right || column.top < spot.top || column.bottom > spot.bottom) return 'the light misses the column';
  return 'ok';
})())js";
}

juce::String RealEditorApp::longTitle() { return "Midnight Reference (Extended Club Mix With A Very Long Title Indeed)"; }

// The title's line ends before the previous-track button; paused at the
// far end of its scroll, the title's last letter sits at the line's end.
juce::String RealEditorApp::longTitleRow()
{
    return R"js((() => {
  const span = document.getElementById('np-title');
  const line = span.parentElement;
  if (span.textContent !== ')js" + longTitle() + R"js(') return 'title ' + span.textContent;
  const prev = document.getElementById('np-prev-btn').getBoundingClientRect();
  if (line.getBoundingClientRect().right > prev.left + 0.5) return 'the line ends at ' + line.getBoundingClientRect().right + ', the transport starts at ' + prev.left;
  const motions = [...span.getAnimations(), ...line.getAnimations()];
  if (!span.classList.contains('scrolling') || motions.length === 0) return 'not scrolling';
  for (const motion of motions) { motion.pause(); motion.currentTime = motion.effect.getComputedTiming().duration * 0.9; }
  const end = span.getBoundingClientRect().right, lineEnd = line.getBoundingClientRect().right;
  return Math.abs(end - lineEnd) < 1 ? 'ok' : 'the title ends at ' + end + ', its line at ' + lineEnd;
})())js";
}

// The label's text lies inside the label's own box once the page font is
// in and the label stands still, beside the gain field's value.
juce::String RealEditorApp::gainLabelWhole()
{
    return R"js((() => {
  if (!document.fonts.check('500 9px "Plus Jakarta Sans"') || document.fonts.status !== 'loaded') return 'fonts loading';
  const row = document.querySelector('.gain-inline');
  if (row.classList.contains('preview-expanded')) return 'preview open';
  if (document.getElementById('gain-field-input').value !== '-6.0 dB') return 'field ' + document.getElementById('gain-field-input').value;
  const label = row.querySelector('.gain-inline-label');
  if (label.getAnimations().some((motion) => motion.playState === 'running')) return 'moving';
  const range = document.createRange();
  range.selectNodeContents(label);
  const text = range.getBoundingClientRect(), box = label.getBoundingClientRect();
  if (box.width < 1 || label.textContent !== 'Gain match') return 'label not drawn';
  if (text.left < box.left - 0.05 || text.right > box.right + 0.05) return 'cut: text ' + text.left.toFixed(2) + '..' + text.right.toFixed(2) + ' in ' + box.left.toFixed(2) + '..' + box.right.toFixed(2);
  return 'whole at ' + innerWidth;
})())js";
}
