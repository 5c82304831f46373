// JUCE's web view in WebKitGTK with a page of the test's own and two natives:
// `echo` answers its argument at once, `later` when the test says. Answers
// ride on the replies to the page's own messages: a burst is answered in
// order, each answer carried by a reply; events the host sends on its own
// keep their place among the answers; a call made after a new page came is
// answered although the old page left messages unanswered; a page that stops
// running for a while gets every answer afterwards, in order, while the host
// runs on. Calls the bridge cannot take whole (an argument nested too deeply,
// a NUL, half of a surrogate pair, arguments that are no list) are answered
// with null, and their function never runs. A JUCE application, so that JUCE
// runs WebKit in a child made from this program.
#include "PageChecks.h"
#include "host/EditorWindow.h"
#include "plugin/web/WebResources.h"
#include "tests/support/PlainApplication.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace
{
// The page counts the replies that carried an event to it.
constexpr auto testPage = R"(<!doctype html><html><body><script type="module">
import { getNativeFunction } from "./juce/index.js";
const handler = window.webkit.messageHandlers.__JUCE__;
const post = handler.postMessage.bind(handler);
window.carried = 0;
handler.postMessage = (message) => {
  const reply = post(message);
  reply?.then?.((carried) => { if (typeof carried === "string") ++window.carried; }, () => {});
  return reply;
};
window.echo = getNativeFunction("echo");
window.later = getNativeFunction("later");
window.seen = [];
window.__JUCE__.backend.addEventListener("hostEvent", (n) => window.seen.push("host " + n));
window.ready = true;
</script></body></html>)";

juce::WebBrowserComponent::Resource htmlResource (const juce::String& page)
{
    const auto* bytes = reinterpret_cast<const std::byte*> (page.toRawUTF8());
    return { std::vector<std::byte> (bytes, bytes + page.getNumBytesAsUTF8()), "text/html" };
}

class BridgeRepliesApp : public PlainApplication, private PageAnswers
{
public:
    const juce::String getApplicationName() override { return "bridge_replies_test"; }

    void initialise (const juce::String&) override
    {
        setenv ("NO_AT_BRIDGE", "1", 1);
        pluginhost::makeWindowManagerAtoms();
        browser = std::make_unique<juce::WebBrowserComponent> (options());
        window = std::make_unique<juce::DocumentWindow> ("bridge replies", juce::Colours::black, 0);
        window->setUsingNativeTitleBar (false);
        window->setTitleBarHeight (0);
        browser->setSize (400, 200);
        window->setContentNonOwned (browser.get(), true);
        window->setVisible (true);
        browser->goToURL (browser->getResourceProviderRoot());
        checks = std::make_unique<PageChecks> (steps(), [this] { forgetEarlierAnswers(); }, [this] (bool ok, juce::String failed) {
            if (! ok)
                std::cerr << "bridge_replies_test: check failed: " << failed << " (page: " << lastResult << ")" << std::endl;
            else
                std::cout << "all checks passed" << std::endl;
            setApplicationReturnValue (ok ? 0 : 1);
            juce::MessageManager::callAsync ([] { quit(); });
        });
    }

    void shutdown() override
    {
        checks.reset();
        window.reset();
        browser.reset();
    }

private:
    juce::WebBrowserComponent* pageBrowser() override { return browser.get(); }

    juce::WebBrowserComponent::Options options()
    {
        return juce::WebBrowserComponent::Options {}
            .withNativeIntegrationEnabled()
            .withNativeFunction ("echo",
                                 [this] (const juce::Array<juce::var>& args, juce::WebBrowserComponent::NativeFunctionCompletion completion) {
                                     ++echoRuns;
                                     completion (args.isEmpty() ? juce::var() : args[0]);
                                 })
            .withNativeFunction ("later",
                                 [this] (const juce::Array<juce::var>&, juce::WebBrowserComponent::NativeFunctionCompletion completion) {
                                     owedLater.push_back (std::move (completion));
                                 })
            .withResourceProvider ([] (const juce::String& path) -> std::optional<juce::WebBrowserComponent::Resource> {
                if (path == "/" || path.isEmpty())
                    return htmlResource (testPage);
                return serveWebResource (path); // JUCE's own script module
            });
    }

    // The old page is marked, so that only the new one answers true.
    PageChecks::Step newPage (const juce::String& name, const juce::String& beforeLeaving = "0")
    {
        return { name,
                 [this, beforeLeaving] { evaluate ("(window.__old = true, " + beforeLeaving + ", location.reload(), 'leaving')"); },
                 [this] {
                     if (lastResult == "true")
                         return true;
                     ask ("String(window.ready === true && window.__old !== true)");
                     return false;
                 } };
    }

    void hostEvents (int count)
    {
        for (int i = 1; i <= count; ++i)
            browser->emitEventIfBrowserIsVisible ("hostEvent", i);
    }

    void answerLater (const juce::var& answer)
    {
        for (auto& completion : owedLater)
            completion (answer);
        owedLater.clear();
    }

    // A call whose message the bridge cannot take whole, made through the page's own path.
    PageChecks::Step refused (const juce::String& what, const juce::String& argument)
    {
        return { what + " is answered with null and runs nothing",
                 [this, argument] {
                     echoRunsBefore = echoRuns;
                     evaluate ("(window.__refused = 'waiting', window.echo(" + argument
                               + ").then((v) => window.__refused = JSON.stringify(v)), 'asked')");
                 },
                 [this] {
                     if (lastResult == "null")
                         return echoRuns == echoRunsBefore;
                     ask ("String(window.__refused)");
                     return false;
                 } };
    }

    std::vector<PageChecks::Step> steps()
    {
        // 200 calls and 34 events stay under the 256 replies the child holds, so
        // none is let go however slowly a busy host answers.
        const juce::String burst =
            "(window.order = [], window.carried = 0, Array.from({length: 200}, (_, i) => {"
            " if (i % 6 === 0) window.__JUCE__.backend.emitEvent('noAnswer', {i});"
            " window.echo(i).then((v) => window.order.push(v)); }), 'sent')";
        return {
            expect ("the page is ready", "window.ready === true", "true"),
            expect ("a burst is answered in order, each answer carried by a reply",
                    "(window.order || " + burst + ", window.order.length < 200 ? 'waiting' : "
                    "window.order.every((v, i) => v === i) ? 'in order, carried ' + window.carried : 'out of order')",
                    "in order, carried 200"),
            newPage ("a new page is ready"),
            { "a call that answers later is asked",
              [this] { evaluate ("(window.seen = [], window.carried = 0, window.later().then((v) => window.seen.push('answer ' + v)), 'asked')"); },
              [this] { return owedLater.size() == 1; } },
            // The first rides on the call's own reply; the rest wait for a
            // reply the page is asked for, which carries all that wait by then:
            // on a busy machine each of the rest was seen on a reply of its own.
            expect ("events the host sends on its own keep their place among the answers",
                    "window.seen.join() + (window.carried >= 2 && window.carried <= 4 ? ', carried by 2 to 4 replies' : ', carried ' + window.carried)",
                    "host 1,host 2,host 3,answer done, carried by 2 to 4 replies",
                    [this] {
                        hostEvents (3);
                        answerLater ("done");
                    }),
            newPage ("the page leaves messages unanswered and a new page comes",
                     "Array.from({length: 10}, () => window.__JUCE__.backend.emitEvent('noAnswer', {}))"),
            expect ("the new page's call is answered", "(window.__after || (window.__after = 'waiting', window.echo('after').then((v) => window.__after = v)), window.__after)",
                    "after"),
            expect ("a page that stops running for a while gets every answer afterwards, in order",
                    "(window.stuck || (window.stuck = [], window.carried = 0, Array.from({length: 20}, (_, i) => window.echo(i).then((v) => window.stuck.push(v))),"
                    " setTimeout(() => { const end = performance.now() + 1500; while (performance.now() < end) {} }, 0)),"
                    " window.stuck.join() + ', carried ' + window.carried)",
                    "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19, carried 20"),
            refused ("an argument nested 1,000 levels deep", "JSON.parse('['.repeat(1000) + ']'.repeat(1000))"),
            refused ("a text holding a NUL", "'a\\u0000b'"),
            refused ("a text holding half of a surrogate pair", "'a\\ud800b'"),
            refused ("a text holding the other half alone", "'\\udc00'"),
            { "a call whose arguments are no list is answered with null and runs nothing",
              [this] {
                  echoRunsBefore = echoRuns;
                  evaluate ("(window.__noList = 'waiting', window.__JUCE__.backend.addEventListener('__juce__complete', (e) => {"
                            " if (e.promiseId === 77777) window.__noList = JSON.stringify(e.result); }),"
                            " window.__JUCE__.backend.emitEvent('__juce__invoke', {name: 'echo', params: 5, resultId: 77777}), 'asked')");
              },
              [this] {
                  if (lastResult == "null")
                      return echoRuns == echoRunsBefore;
                  ask ("String(window.__noList)");
                  return false;
              } },
            expect ("a plain call answers after them all", "(window.__plain || (window.__plain = 'waiting', window.echo('plain').then((v) => window.__plain = v)), window.__plain)",
                    "plain"),
        };
    }

    std::unique_ptr<juce::WebBrowserComponent> browser;
    std::unique_ptr<juce::DocumentWindow> window;
    std::unique_ptr<PageChecks> checks;
    std::vector<juce::WebBrowserComponent::NativeFunctionCompletion> owedLater;
    int echoRuns = 0;
    int echoRunsBefore = 0;
};
} // namespace

START_JUCE_APPLICATION (BridgeRepliesApp)
