#include "plugin/editor/OutsideJson.h"
#include "plugin/editor/UpdateCheck.h"

#include "tests/plugin/editor/EditorWorld.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
struct NestingCase
{
    const char* text;
    bool withinThree;
};

// Three levels allowed; what counts is the nesting JUCE's parser would recurse into.
TEST (OutsideJson, NestingIsCountedAsTheParserWouldRecurse)
{
    const NestingCase cases[] = {
        { "[[[]]]", true },
        { "[[[[]]]]", false },
        { "{\"a\":{\"b\":[[]]}}", false },
        { "[[],[],[[]],[[]]]", true },
        { "[\"[[[[\"]", true },                  // brackets in a string
        { "['[[[[']", true },                    // JUCE reads single-quoted strings too
        { "[\"\\\"[[[[\"]", true },              // an escaped quote does not end the string
        { "[\"\\\\\",[[[[]]]]]", false },        // an escaped backslash does
        { "['\"',[[[[]]]]]", false },            // a double quote inside single quotes
        { "[\"\xc3\xa9[[[[\"]", true },          // multi-byte characters in a string
        { "[-\",[[[[]]]]]", false },             // JUCE takes the quote after a minus as a digit
        { "[-],[-],[-],[-]", false },            // ... and the bracket: these arrays nest four deep
        { "[- \t\",[[[[]]]]]", false },       // also after blanks
        { "[1,-2,-3.5e-2,[[]]]", true },
        { "]]]][[[]]]", true },
        { "", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (nestsAtMost (juce::String::fromUTF8 (c.text), 3), c.withinThree) << c.text;
}

TEST (OutsideJson, ParsesObjectsAndArraysWithinTheDepthOnly)
{
    const auto allowed = juce::String::repeatedString ("[", maxOutsideJsonDepth) + juce::String::repeatedString ("]", maxOutsideJsonDepth);
    const auto tooDeep = "[" + allowed + "]";
    ASSERT_TRUE (parseOutsideJson (allowed).has_value());
    EXPECT_TRUE (parseOutsideJson (allowed)->isArray());
    EXPECT_FALSE (parseOutsideJson (tooDeep).has_value());
    EXPECT_TRUE (parseOutsideJson ("{\"windows\":\"2.3.0\"}")->isObject());
    EXPECT_FALSE (parseOutsideJson ("not json").has_value());
    EXPECT_FALSE (parseOutsideJson ("\"a string\"").has_value());
}

// Where each piece of outside JSON enters, and what it gives when refused.
struct DeepInput
{
    const char* where;
    std::function<juce::var (EditorWorld&, const juce::String&)> give;
    juce::var refused;
};

TEST (OutsideJson, HundredThousandLevelsAnswerEachInputsFailure)
{
    const DeepInput inputs[] = {
        { "setSavedTracks", [] (EditorWorld& world, const juce::String& text) { return world.call ("setSavedTracks", { text }); }, false },
        { "setSearchServices", [] (EditorWorld& world, const juce::String& text) { return world.call ("setSearchServices", { text }); }, false },
        { "setRecentTracks", [] (EditorWorld& world, const juce::String& text) {
              world.call ("setRecentTracks", { text });
              return juce::var (world.settingsFile ("recents.json").exists()
                                || world.duoflect->getStateProperty ("recentTracks", {}).toString().isNotEmpty());
          }, false },
        { "tutorial.json", [] (EditorWorld& world, const juce::String& text) {
              world.writeSetting ("tutorial.json", text);
              return juce::var (world.tutorialState.begin (false));
          }, "paid" },
        { "the update answer", [] (EditorWorld&, const juce::String& text) {
              updatecheck::UpdateChecker checker (
                  juce::URL ("http://127.0.0.1:9/"), [text] (const juce::URL&) { return updatecheck::HttpAnswer { true, text }; },
                  [] { return 1000u; });
              return juce::var (checker.check().latest);
          }, "" },
    };
    for (const auto* open : { "[", "{\"a\":", "[{\"a\":" })
    {
        const auto deep = juce::String::repeatedString (open, 100000);
        for (const auto& input : inputs)
        {
            EditorWorld world;
            EXPECT_EQ (input.give (world, deep), input.refused) << input.where << " with " << open;
            world.tutorialState.release();
        }
    }
}
} // namespace
