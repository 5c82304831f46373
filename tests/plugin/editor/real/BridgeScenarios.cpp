// The page and the natives across the bridge: calls, events, texts in any script, refused deep or odd messages.
#include "RealEditorApp.h"
#include "plugin/processor/SettingsFolder.h"
#include "plugin/processor/SupportLog.h"

// Builds the script a page runs to call a native through JUCE's bridge. It sends an __juce__invoke
// event, and the id comes back as the promiseId of a __juce__complete event. name is placed inside
// single quotes, so it must not contain one. params must already be JavaScript array text.
juce::String RealEditorApp::invoke (const juce::String& name, const juce::String& params, int id)
{
    return "window.__JUCE__.backend.emitEvent('__juce__invoke', {name: '" + name + "', params: " + params
         + ", resultId: " + juce::String (id) + "})";
}

std::vector<PageChecks::Step> RealEditorApp::makeSteps()
{
    // The lambdas below capture these parameters by reference, so the processor must outlive the
    // steps.
    auto& streamActive = *processor->parameters.getParameter ("streamActive");
    auto& gain = *processor->parameters.getParameter ("gainDb");
    // Records only ids 9000 and above, which keeps the page's own calls out. Each result is stored
    // as JSON text, so a null result reads as "null" and an undefined result reads as undefined.
    const juce::String collect =
        "(window.__answers = {}, window.__JUCE__.backend.addEventListener('__juce__complete', "
        "e => { if (e.promiseId >= 9000) window.__answers[e.promiseId] = JSON.stringify(e.result); }), 'listening')";
    // Later steps rely on state left by earlier ones. The size preset rebuilds the page and drops
    // window.__answers, so the collector is installed again before the calls that need it. Steps
    // that send a call guard it with a window flag such as __asked. Evaluating the same expression
    // again then reads the stored answer instead of sending the call twice.
    return {
        expect ("page from the resource scheme", "location.href.startsWith('" + juce::WebBrowserComponent::getResourceProviderRoot()
                    + "') && document.documentElement.classList.contains('interface-ready')", "true"),
        expect ("54 natives announced", "window.__JUCE__.initialisationData.__juce__functions.length", "54"),
        expect ("listening for answers", collect, "listening"),
        expect ("a native answering at once", "(" + invoke ("getGuiScale", "[]", 9001) + ", window.__answers[9001])", "1"),
        expect ("a native answering later", "(window.__asked || (window.__asked = (" + invoke ("checkForUpdate", "[]", 9002)
                    + ", true)), window.__answers[9002])", "{\"available\":false,\"latest\":\"\"}"),
        { "the A/B relay reaches the parameter",
          [this] { evaluate ("window.__JUCE__.backend.emitEvent('__juce__togglestreamActiveToggle', {eventType: 'valueChanged', value: true})"); },
          [&streamActive] { return streamActive.getValue() > 0.5f; } },
        { .name = "a size preset rebuilds the page",
          .start = [this] { evaluate (invoke ("setGuiScale", "[2]", 9003)); },
          .done = [this] {
              // Done once the editor is 780 wide, preset 2's width, and the rebuilt page has
              // reported ready without window.__answers. Until then each poll asks again, and a
              // later poll finds the answer in lastResult.
              if (lastResult == "true" && editor->getWidth() == 780)
                  return true;
              ask ("String(document.documentElement.classList.contains('interface-ready') && !window.__answers)");
              return false;
          },
          .startsWebView = true },
        expect ("listening to the gain after the rebuild",
                "(window.__gain = null, window.__JUCE__.backend.addEventListener('__juce__slidergainSlider', "
                "e => { if (e.eventType === 'valueChanged') window.__gain = e.value; }), 'listening')", "listening"),
        expect ("a gain change reaches the rebuilt page", "window.__gain !== null && Math.abs(window.__gain - (-6)) < 0.01", "true",
                [&gain] { gain.setValueNotifyingHost (gain.convertTo0to1 (-6.0f)); }),
        { "an outside navigation goes to the desktop",
          [this] { evaluate ("location.href = 'https://example.org/elsewhere'"); },
          [this] { return desktop->opened.contains ("https://example.org/elsewhere"); } },
        { "a video page opens through the players' background opener",
          [this] { evaluate ("location.href = '" + videoPage + "'"); },
          [this] { return xdgOpened.loadFileAsString() == videoPage + "\n"; } },
        expect ("the page stays on its own documents", "location.protocol + (window.__gain !== undefined)", "juce:true"),
        expect ("the page's own calls of the meter, player and setting natives resolve with JSON",
                "(window.__natives || (window.__natives = 'pending', " + pageCallsOfNatives() + ", 'pending'))", "all 38 answered"),
        // The video page and the natives above paused the player; it plays again.
        expect ("the playing player's title shows", "document.getElementById('np-title').textContent + ' ' + "
                "document.getElementById('np-playpause-btn').dataset.icon", "Glass Harbour (Reference Master) pause",
                [this] { player->update ([] (auto& state) { state.status = "Playing"; }); }),
        expect ("A's meter moves", meterMoves(), "moved"),
        expectCharacters ("a title and artist in any script reach the card",
                          "document.getElementById('np-title').textContent + '|' + document.getElementById('np-artist').textContent",
                          worldTitle() + "|" + worldArtist() + " - " + worldAlbum(),
                          [this] {
                              // Gives the player the texts from outside ASCII before the card is
                              // read back.
                              player->update ([] (auto& state) {
                                  state.title = worldTitle().toStdString();
                                  state.artists = { worldArtist().toStdString() };
                                  state.album = worldAlbum().toStdString();
                              });
                          }),
        expect ("listening for answers in the rebuilt page", collect, "listening"),
        { "saved songs in any script reach their file",
          [this] { evaluate (invoke ("setSavedTracks", "[" + asciiLiteral (worldSavedTracks()) + "]", 9010)); },
          [this] {
              // Passes when the promise resolved with true and the file holds exactly the JSON
              // text that was sent.
              ask ("String(window.__answers[9010])");
              return lastResult == "true" && savedTracksFile().loadFileAsString() == worldSavedTracks();
          } },
        expectCharacters ("the saved songs read back as stored",
                          "(window.__answers[9011] === undefined ? (" + invoke ("getSavedTracks", "[]", 9011)
                              + ", '') : JSON.parse(window.__answers[9011]))",
                          worldSavedTracks()),
        { "a support line in any script reaches the log",
          [this] { evaluate (invoke ("supportLog", "[" + asciiLiteral (worldLogLine()) + "]", 9012)); },
          [this] {
              ask ("String(window.__answers[9012] !== undefined)");
              if (lastResult != "true")
                  return false;
              // The call's answer only shows that the call finished. The line must also be found
              // in the log, ending with two spaces and the text sent, whatever comes before it.
              for (const auto& line : juce::StringArray::fromLines (supportlog::logFile (environment->platform().folders()).loadFileAsString()))
                  if (line.endsWith ("  " + worldLogLine()))
                      return true;
              return false;
          } },
        expect ("the page's documents read as UTF-8", "document.characterSet", "UTF-8"),
        expectCharacters ("the page's own texts read as written", "document.getElementById('sync-btn').title",
                          juce::String::fromUTF8 ("Sync \u00b7 B always starts from the red line")),
        deepResultFails (1000),
        deepResultFails (100000),
        expect ("calls nested deeper than the bridge allows are refused with null, the event is dropped, and a plain call after them answers",
                "(window.__deepSent || (window.__deepSent = (" + deeplyNestedMessages (9020) + ", " + invoke ("getGuiScale", "[]", 9022)
                    + ", true)), window.__answers[9022] === undefined ? 'waiting' : "
                      "[9020, 9021].map(id => id + ':' + window.__answers[id]).join())",
                "9020:null,9021:null"),
        expect ("calls with text a String cannot hold, through the page's own path, are refused with null",
                "(window.__oddSent || (window.__oddSent = (" + invoke ("getGuiScale", "['a\\u0000b']", 9025) + ", "
                    + invoke ("getGuiScale", "['a\\ud800b']", 9026) + ", " + invoke ("getGuiScale", "['\\udc00']", 9027)
                    + ", true)), [9025, 9026, 9027].map(id => id + ':' + window.__answers[id]).join())",
                "9025:null,9026:null,9027:null"),
        expect ("a 100 KB track link is refused with null at once",
                "(window.__longLinkSent || (window.__longLinkSent = (" + invoke ("playTrackUri", "['spotify:track:' + 'a'.repeat(100000), 'T', 'A']", 9028)
                    + ", true)), String(window.__answers[9028]))",
                "null"),
        expect ("a native call answers after them all",
                "(window.__askedAfterDeep || (window.__askedAfterDeep = (" + invoke ("getGuiScale", "[]", 9024)
                    + ", true)), String(window.__answers[9024] !== undefined))",
                "true"),
    };
}

// A script whose result nests `levels` deep: WebKit itself refuses the
// deepest, JUCE's bridge anything beyond the page's limit.
PageChecks::Step RealEditorApp::deepResultFails (int levels)
{
    // lastResult is cleared first, so an "error" left by an earlier step can't pass this one. The
    // script wraps an empty array in levels more arrays.
    return { "a script's result nested " + juce::String (levels) + " levels deep answers as a failure",
             [this, levels] {
                 lastResult = {};
                 evaluate ("(() => { let a = []; for (let i = 0; i < " + juce::String (levels) + "; ++i) a = [a]; return a; })()");
             },
             [this] { return lastResult == "error"; } };
}

// Deep messages a page can send JUCE's bridge: a native call whose
// argument is nested 100,000 levels deep as raw text, an event whose
// payload is, and a call through the page's usual path with an argument
// 1,000 levels deep (the engine's own JSON refuses the deeper one); the
// calls get the ids `firstId` and the next.
juce::String RealEditorApp::deeplyNestedMessages (int firstId)
{
    // The page builds this text at run time with repeat, so the 200,000-character text is never
    // part of the evaluated script.
    const juce::String deep = "'['.repeat(100000) + ']'.repeat(100000)";
    // The first two messages go straight through postMessage as raw JSON text, outside the page's
    // bridge module. The third goes through invoke with the id firstId + 1.
    return "window.__JUCE__.postMessage('{\"eventId\":\"__juce__invoke\",\"payload\":{\"name\":\"getGuiScale\",\"params\":[' + "
             + deep + " + '],\"resultId\":" + juce::String (firstId) + "}}')"
         + ", window.__JUCE__.postMessage('{\"eventId\":\"__juce__slidergainSlider\",\"payload\":' + " + deep + " + '}')"
         + ", " + invoke ("getGuiScale", "[JSON.parse('['.repeat(1000) + ']'.repeat(1000))]", firstId + 1);
}

// Texts from outside ASCII: accented Latin, a dash, and two CJK characters.
juce::String RealEditorApp::worldTitle() { return juce::String::fromUTF8 ("Caf\u00e9 Society \u2014 No\u00ebl"); }

juce::String RealEditorApp::worldArtist() { return juce::String::fromUTF8 ("Sigur R\u00f3s"); }

juce::String RealEditorApp::worldAlbum() { return juce::String::fromUTF8 ("\u6771\u4eac"); }

// JSON is built by hand here, and the three texts contain no quote or backslash that would need
// escaping.
juce::String RealEditorApp::worldSavedTracks()
{
    return "[{\"title\":\"" + worldTitle() + "\",\"artist\":\"" + worldArtist() + "\",\"album\":\"" + worldAlbum() + "\"}]";
}

juce::String RealEditorApp::worldLogLine() { return "now playing " + worldTitle() + " / " + worldAlbum(); }

// The file that setSavedTracks writes, in the platform's settings folder.
juce::File RealEditorApp::savedTracksFile() { return settings::settingsFile (environment->platform().folders(), "saved-tracks.json"); }

// A JavaScript string literal that is ASCII itself, so that only the page's
// own call carries the text's characters to the natives.
juce::String RealEditorApp::asciiLiteral (const juce::String& text)
{
    juce::String literal ("'");
    for (auto c : text)
        literal << (c < 0x80 && c != '\'' && c != '\\' ? juce::String::charToString (c)
                                                        : "\\u" + juce::String::toHexString ((int) c).paddedLeft ('0', 4));
    return literal + "'";
}

// The text's characters as code points: what the page holds, checked
// without trusting the way back to carry the characters themselves.
juce::String RealEditorApp::codePoints (const juce::String& text)
{
    // Gives one decimal number per code point, joined by commas, in the same form the page side of
    // expectCharacters produces.
    juce::StringArray points;
    for (auto c : text)
        points.add (juce::String ((int) c));
    return points.joinIntoString (",");
}

PageChecks::Step RealEditorApp::expectCharacters (const juce::String& name, const juce::String& expression, const juce::String& expected,
                                   std::function<void()> before)
{
    // Array.from splits a string by code point rather than by UTF-16 unit, so both sides count
    // characters the same way.
    return expect (name, "Array.from(String(" + expression + ")).map(c => c.codePointAt(0)).join(',')", codePoints (expected),
                   std::move (before));
}

// Calls natives as the page does (its bridge module), with arguments the
// page sends (the player ones reach the scripted player); every promise must
// resolve with an answer that survives JSON, some with a known value.
juce::String RealEditorApp::pageCallsOfNatives()
{
    // Sets window.__natives to 'all N answered', where N is the 38 calls, only when every
    // conditions below holds. Each answer must survive a JSON round trip, and an undefined answer
    // fails because JSON.parse of undefined throws. Each known answer must match with strict
    // equality, and getNowPlayingInfo must have exactly ten keys. Otherwise it lists the problems,
    // and a failed import gives 'failed: ' and the error.
    return R"js(import('./bridge.js').then(async ({ callNative }) => {
  // [name, arguments, the answer when one is known]
  const calls = [
['getPreviewState', []], ['setPreviewControl', ['previewEnabled', 0]], ['setPreviewControl', ['previewEnabled'], null],
['getReferenceMeterA', []], ['getReferenceMeterB', []], ['getMeterLevels', []], ['getSignalA', []],
['resetSpectrum', ['a'], true], ['resetIntegrated', ['b'], true], ['audioAccess', ['status']], ['audioAccess', []],
['loudnessCentre', []], ['loudnessCentre', ['target', -20]], ['getAutoMatchMeasurements', []],
['applyGainMatch', [-6]], ['getStereoField', []],
['getNowPlayingInfo', []], ['revealNowPlayingApp', [], true], ['playExternalPlayback', [], null],
['pauseExternalPlayback', [], null], ['nextExternalTrack', [], null], ['previousExternalTrack', [], null],
['seekExternalPlayback', [30], null], ['seekExternalPlayback', [30, 'com.spotify.client', 'Song|Artist'], null],
['passThrough', []], ['getSyncState', []], ['setSyncState', [false, 0, '', '', 0], null], ['getLoopState', []],
['setLoopState', [false, -1, -1, ''], null], ['prepareReferenceLoad', ['Song', 'spotify'], null],
['playTrackUri', ['spotify:album:x', 'Song', 'Artist'], null],
['playTrackUri', ['spotify:track:x', 'Song', ' '], 'Select the song again from search.'],
['playTidalSelection', ['12a', 'Song', 'Artist', 'Album'], 'Invalid Tidal track.'],
['playTidalSelection', ['1', 'Song', 'Artist'], 'Search unavailable.'],
['playAppleMusicSelection', ['http://music.example/x', 'Song', 'Artist', 'Album'], 'Invalid Apple Music track.'],
['getHostName', []], ['getGuiScale', []], ['getUiState', []],
  ];
  const problems = [];
  await Promise.all(calls.map(async ([name, args, ...known]) => {
const answer = await callNative(name, ...args);
let copy;
try { copy = JSON.parse(JSON.stringify(answer)); } catch (e) { problems.push(name + ' not JSON'); return; }
if (known.length && copy !== known[0]) problems.push(name + ' = ' + JSON.stringify(answer));
if (name === 'getNowPlayingInfo' && Object.keys(copy).length !== 10) problems.push(name + ' keys');
  }));
  window.__natives = problems.length ? problems.join('; ') : 'all ' + calls.length + ' answered';
}).catch((e) => { window.__natives = 'failed: ' + e; }))js";
}

// A's level bar, read twice at least 600 ms apart: filled and changed.
juce::String RealEditorApp::meterMoves()
{
    // Returns 'first' until it sees a positive height, then 'waiting' for 600 ms. After that it
    // returns 'moved' if the height is positive and different. Otherwise it returns 'unchanged'
    // and starts the 600 ms window again from the current reading.
    return R"js((() => {
  const height = document.getElementById('lufs-meter-fill-a').style.height;
  const now = Date.now();
  const first = window.__meterSeen;
  if (!first || parseFloat(first.height) <= 0) { window.__meterSeen = { height, now }; return 'first'; }
  if (now - first.now < 600) return 'waiting';
  if (parseFloat(height) > 0 && height !== first.height) return 'moved';
  window.__meterSeen = { height, now };
  return 'unchanged';
})())js";
}
