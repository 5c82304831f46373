// The loudness panel reading a generated mix.
#include "RealEditorApp.h"
#include "host/MixGenerator.h"

// The generated mix (-13.8 LUFS integrated) plays through A from now on.
void RealEditorApp::playMix()
{
    audio.reset();
    mix = pluginhost::generateMix (48000.0, 20.0);
    audio = std::make_unique<pluginhost::RealtimePlayback> (*processor, mix, 48000.0, 480);
}

// The loudness panel open and A's measurement reset once the mix plays:
// its momentary reading moves, and after ten seconds the integrated
// reading lies within 1 LU of the mix's.
juce::String RealEditorApp::mixLoudnessRead()
{
    return R"js((() => {
  const panel = document.getElementById('loudness-centre');
  if (!panel.classList.contains('active')) { document.getElementById('header-loudness-btn').click(); return 'opening'; }
  const read = (name) => panel.querySelector('.loudness-side[data-side="a"] [data-reading="' + name + '"]').textContent;
  if (!window.__mixReset) { window.__mixReset = true; window.__momentary = new Set(); document.getElementById('loudness-reset-a').click(); return 'reset'; }
  window.__momentary.add(read('momentary'));
  const [minutes, seconds] = read('seconds').split(':').map(Number);
  if (minutes * 60 + seconds < 10) return 'measuring';
  if (window.__momentary.size < 2) return 'momentary stands at ' + read('momentary');
  const integrated = parseFloat(read('integrated'));
  return Math.abs(integrated - -13.8) <= 1 ? 'near' : 'integrated ' + read('integrated');
})())js";
}
