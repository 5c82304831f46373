/*
 * Checks navigation::allowNavigation, which decides whether a URL may load inside the page's view
 * and, when it may not, whether to hand it to the external or the background opener. Capturing
 * lambdas record what each opener receives, and each case expects at most one of them to get its
 * URL.
 */
#include "plugin/editor/SinglePageBrowser.h"

#include <gtest/gtest.h>

namespace
{
// Which opener, if any, a refused URL must reach.
enum class Effect
{
    none,
    external,
    background
};

struct NavigationCase
{
    const char* url;
    bool allowed;
    Effect effect;
};

TEST (NavigationPolicy, OnlyTheOwnDocumentsLoadInTheView)
{
    const juce::String root = "juce://juce.backend/";
    const NavigationCase cases[] = {
        { "juce://juce.backend/", true, Effect::none },
        { "juce://juce.backend/index.html", true, Effect::none },
        { "about:blank", true, Effect::none },
        { "ABOUT:blank", true, Effect::none },
        { "JUCE://juce.backend/", false, Effect::none },
        { "juce://juce.backend.evil/", false, Effect::none },
        { "MAILTO:someone@example.org", false, Effect::external },
        { "https://www.youtube.com/watch?v=dQw4w9WgXcQ", false, Effect::background },
        { "https://www.youtube.com/results?search_query=mix", false, Effect::background },
        { "HTTPS://www.youtube.com/watch?v=dQw4w9WgXcQ", false, Effect::external },
        { "https://youtube.com/watch?v=dQw4w9WgXcQ", false, Effect::external },
        { "https://example.org/a", false, Effect::external },
        { "HTTP://example.org", false, Effect::external },
        { "file:///etc/passwd", false, Effect::none },
        { "javascript:alert(1)", false, Effect::none },
        { "data:text/html,<p>x</p>", false, Effect::none },
        { "data:text/plain,network error", false, Effect::none },
        { "ftp://example.org/", false, Effect::none },
        { "", false, Effect::none },
    };
    for (const auto& navigationCase : cases)
    {
        // Fresh recorders for every case, so each case sees only its own opener calls.
        juce::StringArray external, background;
        const navigation::Openers openers { [&external] (const juce::String& url) { external.add (url); },
                                            [&background] (const juce::String& url) { background.add (url); } };
        SCOPED_TRACE (navigationCase.url);
        EXPECT_EQ (navigation::allowNavigation (navigationCase.url, root, openers), navigationCase.allowed);
        const auto expectedExternal = navigationCase.effect == Effect::external ? juce::StringArray { navigationCase.url } : juce::StringArray();
        const auto expectedBackground = navigationCase.effect == Effect::background ? juce::StringArray { navigationCase.url } : juce::StringArray();
        EXPECT_EQ (external, expectedExternal);
        EXPECT_EQ (background, expectedBackground);
    }
}
} // namespace
