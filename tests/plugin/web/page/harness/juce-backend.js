// A scripted stand-in for the plug-in side of JUCE's web bridge, installed
// before any page script. It announces the natives and relays the way JUCE's
// initialisation data does, answers native calls through "__juce__complete"
// events, and plays the three parameter relays. Tests steer it through
// window.__backend: answers can be delayed, withheld and released in any
// order; every call and relay event is recorded with its time.
(() => {
  const config = window.__pageTestConfig || {};
  const NATIVE_NAMES = [
    "getPreviewState", "setPreviewControl", "getHostName", "getReferenceMeterA", "audioAccess",
    "getReferenceMeterB", "loudnessCentre", "getAutoMatchMeasurements", "getSignalA", "getMeterLevels",
    "resetSpectrum", "resetIntegrated", "beginTutorial", "tutorialVisible", "cancelTutorial",
    "checkForUpdate", "openUpdatePage", "playExternalPlayback", "pauseExternalPlayback", "nextExternalTrack",
    "previousExternalTrack", "passThrough", "getSyncState", "setSyncState", "getLoopState",
    "setLoopState", "prepareReferenceLoad", "playAppleMusicSelection", "playTidalSelection", "playTrackUri",
    "applyGainMatch", "getSearchWindowState", "setSearchWindowState", "getUiState", "setUiState",
    "resizeWindow", "copyToClipboard", "getStereoField", "getGuiScale", "setGuiScale",
    "getSearchServices", "setSearchServices", "getSavedTracks", "setSavedTracks", "getRecentTracks",
    "setRecentTracks", "revealNowPlayingApp", "getNowPlayingInfo", "seekExternalPlayback", "getGainTarget",
    "setGainTarget", "supportLog", "debugLog", "releaseKeyboardFocusToHost",
  ];

  const emptyNowPlaying = {
    valid: false, sourceAppId: "", title: "", artist: "", album: "", elapsedSeconds: 0,
    durationSeconds: 0, isPlaying: false, infoTimestampEpoch: 0, artworkDataUrl: "",
  };
  const emptyBlock = { lufs: -70, shortTerm: -70, momentary: -70, peak: -70, blocks: 0, spectrum: [] };

  // The codec preview as the plug-in reports it at a supported rate, with
  // its default controls; setPreviewControl changes it as the plug-in does.
  const previewStatus = {
    supported: true, enabled: false, original: false, match: true, quality: 2, preset: 6, presetDetail: "",
    normalisationMeasured: false, target: 0, normaliseDb: 0, ready: false, error: 0, underruns: 0,
    peakDb: -70, matchDb: 0, cpu: 0, latencyMs: 0,
  };
  const PREVIEW_CONTROL_KEYS = {
    previewEnabled: "enabled", previewOriginal: "original", previewMatch: "match",
    previewQuality: "quality", previewPreset: "preset", previewTarget: "target",
  };
  const BOOLEAN_PREVIEW_KEYS = ["enabled", "original", "match"];

  // Answers the status after a change, or the plug-in's refusal message.
  function setPreviewControl([name, value]) {
    const key = PREVIEW_CONTROL_KEYS[name];
    if (!key) return { message: "Unknown preview control." };
    if (typeof value !== "number" && typeof value !== "boolean") return { message: "Invalid preview value." };
    if (!Number.isFinite(Number(value))) return { message: "Invalid preview value." };
    if (!previewStatus.supported) return { message: "Streaming preview supports 44.1, 48, 88.2 or 96 kHz." };
    previewStatus[key] = BOOLEAN_PREVIEW_KEYS.includes(key) ? Number(value) > 0.5 : Math.trunc(Number(value));
    return previewStatus;
  }

  // What a plug-in with no music app, no helper and default files answers.
  const DEFAULT_ANSWERS = {
    getHostName: "Test Host",
    getReferenceMeterA: { ...emptyBlock, prepared: true, build: "test" },
    audioAccess: { available: false, status: 0, blocks: 0, peak: -70, bSelected: false },
    getReferenceMeterB: {
      available: false, status: 0, lufs: -70, shortTerm: -70, momentary: -70, peak: -70,
      played: false, normalisedBy: 0, peakMax: -70, blocks: 0, spectrum: [],
    },
    loudnessCentre: { a: null, running: true, target: -14, captureStatus: 0 },
    getAutoMatchMeasurements: { a: [], b: [], captureAvailable: false, captureStatus: 0, now: 0 },
    getSignalA: false,
    getMeterLevels: {
      a: -70, aI: -70, aS: -70, aM: -70, b: -70, bAvailable: false, bI: -70, bS: -70, bM: -70,
      aBlocks: 0, bNorm: 0, bBlocks: 0,
    },
    resetSpectrum: true,
    resetIntegrated: true,
    beginTutorial: "",
    tutorialVisible: false,
    checkForUpdate: { available: false, latest: "" },
    passThrough: {
      enabled: false, keepPlaying: false, keepPlayingLive: false, platform: true, helperSeen: false, supported: false,
      permitted: false, playing: false, sourceKnown: false, sourceFound: false, system: "linux",
    },
    getSyncState: { enabled: false, seconds: -1, trackKey: "" },
    getLoopState: {
      enabled: false, wholeTrack: false, sectionInSeconds: -1, sectionOutSeconds: -1,
      inSeconds: -1, outSeconds: -1, trackKey: "",
    },
    playAppleMusicSelection: "",
    playTidalSelection: "",
    applyGainMatch: { ok: false, reason: "No value" },
    getSearchWindowState: "",
    getUiState: "",
    resizeWindow: 540,
    copyToClipboard: true,
    getStereoField: { a: null },
    getGuiScale: 1,
    setGuiScale: 1,
    getSearchServices: "[]",
    setSearchServices: true,
    getSavedTracks: "[]",
    setSavedTracks: true,
    getRecentTracks: "[]",
    revealNowPlayingApp: false,
    getNowPlayingInfo: emptyNowPlaying,
    getGainTarget: "a",
  };

  const SLIDER_PROPERTIES = { start: -60, end: 60, skew: 1, label: "dB", numSteps: 12001, interval: 0.01 };

  const calls = [];
  const relayEvents = [];
  const answerQueues = new Map();
  const standingAnswers = new Map();
  // The plug-in keeps the search window only up to this many characters.
  const SEARCH_WINDOW_LIMIT = 2097152;
  const handlers = new Map([
    ["getPreviewState", () => previewStatus],
    ["setPreviewControl", setPreviewControl],
    ["setSearchWindowState", ([text]) => typeof text === "string" && text.length <= SEARCH_WINDOW_LIMIT],
  ]);
  const relays = {
    streamActiveToggle: { kind: "toggle", value: false, parameterIndex: 0, name: "A/B" },
    gainSlider: { kind: "slider", value: 0, parameterIndex: 1, name: "Gain" },
    gainBSlider: { kind: "slider", value: 0, parameterIndex: 2, name: "B Gain" },
  };
  for (const [name, value] of Object.entries(config.relays || {})) relays[name].value = value;
  for (const [name, spec] of Object.entries(config.answers || {})) standingAnswers.set(name, spec);

  const clone = (value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)));
  const emit = (eventId, payload) => window.__JUCE__.backend.emitByBackend(eventId, JSON.stringify(payload));
  const relayEventId = (name) => `__juce__${relays[name].kind}${name}`;

  function complete(call, value) {
    if (call.answered) return;
    call.answered = true;
    call.answeredAt = Date.now();
    // A void answer reaches the page as JSON null, as JUCE sends it.
    emit("__juce__complete", { promiseId: call.resultId, result: value === undefined ? null : value });
  }

  function answerSpecFor(call) {
    if (config.withholdAll) return { withhold: true };
    const queue = answerQueues.get(call.name);
    if (queue && queue.length) return queue.shift();
    if (standingAnswers.has(call.name)) return standingAnswers.get(call.name);
    if (handlers.has(call.name)) return { value: handlers.get(call.name)(call.params, call) };
    return { value: clone(DEFAULT_ANSWERS[call.name]) };
  }

  function invoke({ name, params, resultId }) {
    const call = { name, params, resultId, at: Date.now(), answered: false };
    calls.push(call);
    if (!NATIVE_NAMES.includes(name) || !functions.includes(name)) return; // JUCE ignores unknown names
    const spec = answerSpecFor(call);
    if (spec.withhold) return;
    // Answers arrive asynchronously, as JUCE's evaluated scripts do.
    setTimeout(() => complete(call, clone(spec.value)), spec.delayMs || 0);
  }

  function sendRelayValue(name) {
    emit(relayEventId(name), { eventType: "valueChanged", value: relays[name].value });
  }

  function relayMessage(name, payload) {
    const relay = relays[name];
    relayEvents.push({ relay: name, ...payload, at: Date.now() });
    if (payload.eventType === "requestInitialUpdate") {
      setTimeout(() => {
        const properties = { name: relay.name, parameterIndex: relay.parameterIndex };
        if (relay.kind === "slider") Object.assign(properties, SLIDER_PROPERTIES);
        emit(relayEventId(name), { eventType: "propertiesChanged", ...properties });
        sendRelayValue(name);
      }, (config.relayDelayMs || {})[name] || 0);
    } else if (payload.eventType === "valueChanged") {
      relay.value = payload.value;
    }
  }

  const functions = config.functions || NATIVE_NAMES;
  window.__JUCE__ = {
    initialisationData: {
      __juce__platform: ["linux"],
      __juce__functions: functions,
      __juce__registeredGlobalEventIds: [],
      __juce__sliders: ["gainSlider", "gainBSlider"],
      __juce__toggles: ["streamActiveToggle"],
      __juce__comboBoxes: [],
    },
    postMessage(message) {
      const { eventId, payload } = JSON.parse(message);
      if (eventId === "__juce__invoke") return invoke(payload);
      const relayName = Object.keys(relays).find((name) => eventId === relayEventId(name));
      if (relayName) relayMessage(relayName, payload);
    },
  };

  window.__backend = {
    NATIVE_NAMES,
    calls,
    relayEvents,
    // Answers for the next calls of a native, one spec per call: {value, delayMs, withhold}.
    queue(name, ...specs) { answerQueues.set(name, [...(answerQueues.get(name) || []), ...specs]); },
    // The answer for every call of a native from now on.
    answerWith(name, spec) { standingAnswers.set(name, spec); },
    // An in-page function (params, call) -> answer.
    handle(name, fn) { standingAnswers.delete(name); handlers.set(name, fn); },
    // Answers a withheld call: the oldest unanswered one of that name, or the call object given.
    release(nameOrCall, value) {
      const call = typeof nameOrCall === "string"
        ? calls.find((c) => c.name === nameOrCall && !c.answered)
        : nameOrCall;
      if (call) complete(call, value);
      return Boolean(call);
    },
    callsOf(name) { return calls.filter((c) => c.name === name); },
    relayValue(name) { return relays[name].value; },
    // A change made by the host (automation, the processor), sent to the page.
    setRelay(name, value) { relays[name].value = value; sendRelayValue(name); },
  };
})();
