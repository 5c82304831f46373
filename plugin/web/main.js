// The page's start-up: every part is wired in order, then the stage is shown.
// Nothing here waits for a native: an unanswered call must never keep the
// interface hidden.
import { installAbSwitch, onAbChange } from "./ab-switch.js";
import { installAutoMatch } from "./auto-match.js";
import { callNative } from "./bridge.js";
import { installFocusRules, takeButtonsOutOfTabOrder } from "./focus-rules.js";
import { installGainControls } from "./gain.js";
import { installResizeGrip } from "./grip.js";
import { installIconStrokes } from "./icon-strokes.js";
import { installLoop, restoreLoopAndSync } from "./loop.js";
import { sync, syncWillJump } from "./loop-state.js";
import { installHeaderHover } from "./header-menu.js";
import { installMotion } from "./motion.js";
import { installMeasurementPanels, loudnessOpen, onPanelChange, setLoudnessOpen } from "./measurement-panels.js";
import { installLevelMeters } from "./meters.js";
import { installNowPlaying } from "./now-playing.js";
import { installArtworkShortcut } from "./now-playing-cover.js";
import { schedulePostActionPoll } from "./now-playing-poll.js";
import { markManualAction, noteOwnSeek } from "./now-playing-state.js";
import { optimisticallySetExternalPlaying } from "./now-playing-transport.js";
import { pageState } from "./page-state.js";
import { installPreviewPanel } from "./preview.js";
import { installReloadPoll } from "./reload-poll.js";
import { installSearch, restoreSearch } from "./search.js";
import { closeSettings, installSettings, onReplayTutorial } from "./settings.js";
import { installStageFit } from "./stage.js";
import { installTooltipRules } from "./tooltips.js";
import { installStereoPanel, setStereoOpen, stereoOpen } from "./stereo.js";
import { installTonalPanels, setSpectrumOpen, tonal } from "./tonal.js";
import { initialiseTutorial } from "./tutorial.js";
import { presentTutorialPanel } from "./tutorial-panels.js";
import { restoreUiState, saveUiState, uiPanels } from "./ui-state.js";

const stage = document.getElementById("stage");

// What an A/B change the user made means for the reference band; the
// processor itself plays or pauses the music app.
function followAbChangeInNowPlaying(bSelected, { atLoad }) {
  if (atLoad) return;
  markManualAction();
  if (bSelected && syncWillJump()) noteOwnSeek(sync.seconds);
  if (bSelected || !pageState.keepPlayingLive) optimisticallySetExternalPlaying(bSelected);
  schedulePostActionPoll();
}

document.body.classList.add("windows-platform");
installIconStrokes(stage);
installFocusRules({ isASelected: () => !pageState.bSelected });
installStageFit();
installTooltipRules();
onAbChange.add(followAbChangeInNowPlaying);
installAbSwitch();
installGainControls();
installAutoMatch();
installNowPlaying();
installLoop();
installLevelMeters();
installTonalPanels();
uiPanels.spectrumA = { isOpen: () => tonal.open && tonal.side === "a", open: () => setSpectrumOpen("a", true) };
uiPanels.spectrumB = { isOpen: () => tonal.open && tonal.side === "b", open: () => setSpectrumOpen("b", true) };
uiPanels.loudness = { isOpen: loudnessOpen, open: () => setLoudnessOpen(true) };
onPanelChange.add(() => saveUiState());
installMeasurementPanels();
installStereoPanel();
installSettings();
installSearch();
// The search window does not wait for the loop natives: each comes back on its own.
const storedStateRestored = Promise.all([restoreLoopAndSync().catch(() => {}), restoreSearch().catch(() => {})]).then(restoreUiState).catch(() => {});
installResizeGrip();
uiPanels.stereo = { isOpen: stereoOpen, open: () => setStereoOpen(true) };
installPreviewPanel();
installHeaderHover();
installArtworkShortcut();
installMotion();
installReloadPoll();

takeButtonsOutOfTabOrder();

// The page font is blocking: text stays invisible until it arrives. The stage
// is shown once it has, so no first picture lacks its words; a font that never
// comes does not keep the interface hidden beyond the engine's own block time.
const FONT_WAIT_MS = 3000;
const pageFontLoaded = Promise.race([
  document.fonts.load('400 9px "Plus Jakarta Sans"').catch(() => {}),
  new Promise((resolve) => setTimeout(resolve, FONT_WAIT_MS)),
]);
await pageFontLoaded;
document.documentElement.classList.add("interface-ready");

// Finishing the tour leaves the user at the settings button, where it can be replayed.
function finishTour() {
  closeSettings();
  document.getElementById("settings-pick").focus({ preventScroll: true });
}

const tour = initialiseTutorial((name) => (...args) => callNative(name, ...args), storedStateRestored, finishTour, presentTutorialPanel);
onReplayTutorial.add(() => tour.start(true));
tour.start();
