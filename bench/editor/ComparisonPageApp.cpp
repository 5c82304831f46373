// The comparisons for the editor's CPU bench: the same web view (JUCE's
// WebBrowserComponent on WebKitGTK, run in a child process, served from a
// resource provider with the native bridge on) in a window of the editor's
// size, showing one of three pages:
//   blank   an empty page
//   polls   a page that only calls the editor's polled natives at the
//           editor's own rates (levels every 45 ms, preview state every
//           250 ms, now playing every 800 ms, pass-through every 2 s),
//           answered at once with fixed values, and draws nothing
//   bars    the same, with two level bars redrawn from every level answer
//   text    a few lines of coloured text in the engine's default font, drawn
//           at once: the first drawn page of the editor's opening bench
// so that the editor's figures can be set against what the bridge and the
// engine cost for the polls and the drawing the editor cannot do without.
// Usage: editor_comparison_page <width> <height> [blank|polls|bars|text]
#include "host/EditorWindow.h"
#include "plugin/editor/NativeAnswers.h"
#include "plugin/web/WebResources.h"
#include "tests/support/PlainApplication.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <cmath>

namespace
{
constexpr auto pollingPage = R"(<!doctype html><html><body style="background:#000;margin:0">
<i id="a" style="position:absolute;left:8px;bottom:0;width:6px;background:#7c3aed"></i>
<i id="b" style="position:absolute;right:8px;bottom:0;width:6px;background:#16a34a"></i>
<script type="module">
import { getNativeFunction } from "./juce/index.js";
const draws = new URLSearchParams(location.search).has("bars");
const poll = (name, ms, use = () => {}) => {
  const call = getNativeFunction(name);
  let open = false;
  setInterval(() => {
    if (open) return;
    open = true;
    call().then((answer) => { open = false; use(answer); });
  }, ms);
};
const height = (db) => `${Math.min(100, Math.max(0, (db + 48) / 48 * 100)).toFixed(1)}%`;
poll("getMeterLevels", 45, (levels) => {
  if (!draws) return;
  document.getElementById("a").style.height = height(levels.a);
  document.getElementById("b").style.height = height(levels.b);
});
poll("getPreviewState", 250);
poll("getNowPlayingInfo", 800);
poll("passThrough", 2000);
</script></body></html>)";

constexpr auto textPage = R"(<!doctype html><html><body style="background:#111113;color:#e4e4e7;font:14px sans-serif;margin:12px">
<p style="color:#ff661a">Duo Flect</p><p>A | B</p><p style="color:#1ed760">Now playing</p></body></html>)";

juce::String pageFor (const juce::String& kind)
{
    if (kind == "blank")
        return "<!doctype html><html><body style=\"background:#000\"></body></html>";
    return kind == "text" ? juce::String (textPage) : juce::String (pollingPage);
}

juce::WebBrowserComponent::Resource htmlResource (const juce::String& page)
{
    const auto* bytes = reinterpret_cast<const std::byte*> (page.toRawUTF8());
    return { std::vector<std::byte> (bytes, bytes + page.getNumBytesAsUTF8()), "text/html" };
}

// The level answer has the editor's fields; its levels wander so that drawn bars change on every answer.
juce::var levelAnswer()
{
    const auto phase = juce::Time::getMillisecondCounterHiRes() / 700.0;
    const auto level = -18.0 + 12.0 * std::sin (phase);
    return natives::makeObject ({ { "a", level }, { "aI", -14.0 }, { "aS", -13.0 }, { "aM", level }, { "b", level - 3.0 },
                       { "bAvailable", true }, { "bI", -15.0 }, { "bS", -14.0 }, { "bM", level - 3.0 },
                       { "aBlocks", 100 }, { "bNorm", 0.0 }, { "bBlocks", 100 } });
}

juce::WebBrowserComponent::NativeFunction answering (std::function<juce::var()> answer)
{
    return [answer = std::move (answer)] (const juce::Array<juce::var>&, juce::WebBrowserComponent::NativeFunctionCompletion completion)
    { completion (answer()); };
}

juce::WebBrowserComponent::Options pageOptions (const juce::String& kind)
{
    const auto page = pageFor (kind);
    return juce::WebBrowserComponent::Options {}
        .withNativeIntegrationEnabled()
        .withNativeFunction ("getMeterLevels", answering (levelAnswer))
        .withNativeFunction ("getPreviewState", answering ([] {
                                 return natives::makeObject ({ { "enabled", false }, { "supported", true }, { "preset", 0 } });
                             }))
        .withNativeFunction ("getNowPlayingInfo", answering ([] { return natives::makeObject ({ { "valid", false } }); }))
        .withNativeFunction ("passThrough", answering ([] { return natives::makeObject ({ { "enabled", false }, { "platform", true } }); }))
        .withResourceProvider ([page] (const juce::String& path) -> std::optional<juce::WebBrowserComponent::Resource> {
            if (path == "/" || path.isEmpty() || path.startsWith ("/?"))
                return htmlResource (page);
            return serveWebResource (path); // JUCE's own script module
        });
}

class ComparisonPageWindow : public juce::DocumentWindow
{
public:
    ComparisonPageWindow (int width, int height, const juce::String& kind)
        : juce::DocumentWindow ("comparison page", juce::Colours::black, 0), browser (pageOptions (kind))
    {
        setUsingNativeTitleBar (false);
        setTitleBarHeight (0);
        browser.setSize (width, height);
        setContentNonOwned (&browser, true);
        setTopLeftPosition (0, 0);
        setVisible (true);
        browser.goToURL (browser.getResourceProviderRoot() + (kind == "bars" ? "?bars" : ""));
    }

    ~ComparisonPageWindow() override { clearContentComponent(); }

    void closeButtonPressed() override {}

private:
    juce::WebBrowserComponent browser;
};

class ComparisonPageApp : public PlainApplication
{
public:
    const juce::String getApplicationName() override { return "editor_comparison_page"; }

    void initialise (const juce::String& commandLine) override
    {
        const auto args = juce::StringArray::fromTokens (commandLine, true);
        const auto width = args[0].getIntValue();
        const auto height = args[1].getIntValue();
        const auto kind = args.size() > 2 ? args[2] : juce::String ("blank");
        if (width <= 0 || height <= 0 || ! juce::StringArray { "blank", "polls", "bars", "text" }.contains (kind))
        {
            setApplicationReturnValue (2);
            quit();
            return;
        }
        pluginhost::makeWindowManagerAtoms();
        window = std::make_unique<ComparisonPageWindow> (width, height, kind);
    }

    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<ComparisonPageWindow> window;
};
} // namespace

START_JUCE_APPLICATION (ComparisonPageApp)
