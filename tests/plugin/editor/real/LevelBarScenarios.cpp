// B's level bar read off the screen.
#include "RealEditorApp.h"
#include "host/EditorWindow.h"

#include <iostream>

// B's level bar as the screen shows it at 650 wide: standing while B is
// heard, and gone once A is chosen with the pointer and the bar has
// fallen, three times over. The level answers are the page's own calls,
// answered here with B at -20 LUFS.
std::vector<PageChecks::Step> RealEditorApp::levelBarSteps()
{
    std::vector<PageChecks::Step> steps;
    steps.push_back (rebuildAt (1, 650));
    steps.push_back (expect ("the level answers carry a B reading", answerLevelsWithB(), "answering"));
    for (int round = 1; round <= 3; ++round)
    {
        const auto suffix = " (" + juce::String (round) + " of 3)";
        steps.push_back (expect ("B's bar stands while B is heard" + suffix,
                                 "document.getElementById('panel-stack').classList.contains('sel-b') && "
                                 "parseFloat(document.getElementById('lufs-meter-fill-b').style.height) > 50",
                                 "true", [this] { chooseSide (true); }));
        steps.push_back (barOnScreen ("B's bar is drawn" + suffix, [] (int lit, int area) { return lit > area / 3; }));
        if (round == 1)
            steps.push_back (keyStateShot ("b-bar-standing"));
        steps.push_back (locate ("#a-btn"));
        steps.push_back (expect ("A chosen with the pointer, B's bar has fallen in the page" + suffix,
                                 "document.getElementById('panel-stack').classList.contains('sel-a') && "
                                 "document.getElementById('lufs-meter-fill-b').style.height",
                                 "0%", [this] {
                                     clickLocated();
                                     // On over the reference card, away from the switch.
                                     pointer.moveTo (located.x + 260, located.y - 30);
                                 }));
        steps.push_back (barOnScreen ("the screen shows B's bar fallen" + suffix, [] (int lit, int) { return lit == 0; }));
        steps.back().timeoutMs = 6000;
    }
    steps.push_back (keyStateShot ("b-bar-fallen"));
    return steps;
}

// Answers the page's level calls itself, with A at -30 and B at -20 LUFS.
juce::String RealEditorApp::answerLevelsWithB()
{
    return R"js((() => {
  const backend = window.__JUCE__.backend;
  const send = backend.emitEvent.bind(backend);
  const levels = { a: -30, aM: -30, aS: -30, aI: -30, blocks: 100, bAvailable: true, b: -20, bM: -20, bS: -20, bI: -20, bBlocks: 100 };
  backend.emitEvent = (eventId, payload) => {
if (eventId !== '__juce__invoke' || payload?.name !== 'getMeterLevels') return send(eventId, payload);
setTimeout(() => backend.emitByBackend('__juce__complete', JSON.stringify({ promiseId: payload.resultId, result: levels })), 0);
  };
  return 'answering';
})())js";
}

// A step that reads B's level bar off a screenshot: the pixels inside the
// bar's track that have the fill's colour, against the track's area.
PageChecks::Step RealEditorApp::barOnScreen (const juce::String& name, std::function<bool (int, int)> holds)
{
    return { name, [this] { lastResult = {}; },
             [this, holds] {
                 const auto parts = juce::StringArray::fromTokens (lastResult, ",", {});
                 if (parts.size() != 7)
                 {
                     ask (levelTrackOfB());
                     return false;
                 }
                 const auto shot = screenshot.getSiblingFile (screenshot.getFileNameWithoutExtension() + "-b-bar-probe.png");
                 if (! pluginhost::saveScreenshot (*window, shot))
                     return false;
                 const auto image = juce::ImageFileFormat::loadFrom (shot);
                 const auto origin = editor->getBrowser()->getScreenPosition() - window->getScreenPosition();
                 const juce::Rectangle<int> track (origin.x + parts[0].getIntValue(), origin.y + parts[1].getIntValue(),
                                                   parts[2].getIntValue(), parts[3].getIntValue());
                 const auto fill = juce::Colour ((juce::uint8) parts[4].getIntValue(), (juce::uint8) parts[5].getIntValue(),
                                                 (juce::uint8) parts[6].getIntValue());
                 const auto lit = countColour (image, track, fill);
                 lastResult = {};
                 std::cout << "B's track " << track.toString() << ": " << lit << " of " << track.getWidth() * track.getHeight()
                           << " pixels in the fill's colour" << std::endl;
                 return holds (lit, track.getWidth() * track.getHeight());
             } };
}

// B's bar track in window pixels and its fill's colour: "x,y,w,h,r,g,b".
juce::String RealEditorApp::levelTrackOfB()
{
    return R"js((() => {
  const stageElement = document.getElementById('stage');
  const stage = stageElement.getBoundingClientRect();
  const zoom = parseFloat(stageElement.style.zoom) || 1;
  const toWindow = Math.abs(stage.width - 540 * zoom) < Math.abs(stage.width - 540) ? 1 : zoom;
  const fill = document.getElementById('lufs-meter-fill-b');
  const box = fill.parentElement.getBoundingClientRect();
  const colour = getComputedStyle(fill).backgroundColor.match(/[\d.]+/g).slice(0, 3).map(Number);
  return [box.left, box.top, box.width, box.height].map((v) => Math.round(v * toWindow)).concat(colour).join(',');
})())js";
}
