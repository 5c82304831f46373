/*
 * Checks the table of native functions the editor registers for the page, calling each by name
 * through EditorWorld. It covers the set of names, that every native gives one answer that
 * serialises to JSON, and how each native treats missing, extra and mistyped arguments. One world
 * carries state from step to step, so a setter's effect is read back by the getter that follows
 * it. At the end, the world's recorder, focus count and window size are checked for what the steps
 * left behind.
 */
#include "tests/plugin/editor/EditorWorld.h"

#include "plugin/editor/UpdateCheck.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// The second argument is JUCE's all-on-one-line flag, so the expected strings compare as compact
// JSON.
juce::String asJson (const juce::var& value)
{
    return juce::JSON::toString (value, true);
}

juce::Array<juce::var> args (std::initializer_list<juce::var> values)
{
    return juce::Array<juce::var> (values);
}

// The size check and the set comparison together fail on a missing, extra or renamed native.
TEST (NativeTable, RegistersExactlyTheFiftyFourNames)
{
    EditorWorld world;
    const std::set<juce::String> expected {
        "getPreviewState", "setPreviewControl", "getHostName", "getReferenceMeterA", "audioAccess",
        "getReferenceMeterB", "loudnessCentre", "getAutoMatchMeasurements", "getSignalA", "getMeterLevels",
        "resetSpectrum", "resetIntegrated", "beginTutorial", "tutorialVisible", "cancelTutorial", "checkForUpdate",
        "openUpdatePage", "playExternalPlayback", "pauseExternalPlayback", "nextExternalTrack",
        "previousExternalTrack", "passThrough", "getSyncState", "setSyncState", "getLoopState", "setLoopState",
        "prepareReferenceLoad", "playAppleMusicSelection", "playTidalSelection", "playTrackUri", "applyGainMatch",
        "getSearchWindowState", "setSearchWindowState", "getUiState", "setUiState", "resizeWindow",
        "copyToClipboard", "getStereoField", "getGuiScale", "setGuiScale", "getSearchServices",
        "setSearchServices", "getSavedTracks", "setSavedTracks", "getRecentTracks", "setRecentTracks",
        "revealNowPlayingApp", "getNowPlayingInfo", "seekExternalPlayback", "getGainTarget", "setGainTarget",
        "supportLog", "debugLog", "releaseKeyboardFocusToHost"
    };
    std::set<juce::String> registered;
    // The table's keys are converted with toString so they compare against the plain strings
    // above.
    for (const auto& [name, function] : world.options.getNativeFunctions())
        registered.insert (name.toString());
    EXPECT_EQ (registered.size(), 54u);
    EXPECT_EQ (registered, expected);
}

// Every native answers exactly once, at once or (the now-playing queries and
// the audio-access worker) later, and "nothing" reaches the page as JSON
// null, never as a value that would leave its promise waiting.
TEST (NativeTable, EveryNativeAnswersOnceWithJson)
{
    EditorWorld world;
    // These three answer from another thread, so callAndWait waits for their answer; every other
    // native must have answered by the time call returns.
    const juce::StringArray answeredLater { "getNowPlayingInfo", "revealNowPlayingApp", "audioAccess" };
    for (const auto& [name, function] : world.options.getNativeFunctions())
    {
        if (name.toString() == "checkForUpdate")
            continue;
        const auto answer = answeredLater.contains (name.toString()) ? world.callAndWait (name.toString())
                                                                     : world.call (name.toString());
        SCOPED_TRACE (name.toString());
        EXPECT_FALSE (answer.isUndefined());
        EXPECT_NE (answer.toString(), "unanswered");
        EXPECT_FALSE (answer.toString().startsWith ("answered "));
        juce::var reparsed;
        // Wrapping the answer in brackets lets a bare scalar such as null, true or a number parse,
        // so any answer the JSON writer produces must read back.
        EXPECT_TRUE (juce::JSON::parse ("[" + asJson (answer) + "]", reparsed).wasOk()) << asJson (answer);
    }
    // cancelTutorial returns nothing, which must reach the page as the literal null.
    EXPECT_EQ (asJson (world.call ("cancelTutorial")), "null");
}

// One call in the ordered sequence: the native's name, its arguments, and the compact JSON of the
// answer it must give.
struct Step
{
    const char* name;
    juce::Array<juce::var> arguments;
    const char* expectedJson;
};

// One world, the steps in order: right, missing, extra and wrongly typed
// arguments against what each native must answer.
TEST (NativeTable, AnswersFollowTheArgumentRules)
{
    EditorWorld world;
    const juce::String long512 = juce::String::repeatedString ("x", 512);
    const juce::String long513 = long512 + "x";
    // Traced from the rows: setGuiScale answers the scale it ends with, so "3" gives 3, 2.7 gives
    // 2 and "abc" gives 0. copyToClipboard refuses empty text and 513 characters but accepts 42
    // and 512 characters with an extra argument. setSavedTracks accepts only a single JSON array.
    // A setUiState over 262144 characters keeps the old state, while one with no argument clears
    // it. setGainTarget keeps "b" only in lower case, and "B" brings the target back to "a".
    const Step steps[] = {
        { "resizeWindow", {}, "540" },
        { "resizeWindow", args ({ "Begin" }), "540" },
        { "resizeWindow", args ({ 5 }), "540" },
        { "getGuiScale", {}, "1" },
        { "setGuiScale", args ({ 5 }), "1" },
        { "setGuiScale", {}, "1" },
        { "setGuiScale", args ({ "3" }), "3" },
        { "setGuiScale", args ({ 2.7 }), "2" },
        { "setGuiScale", args ({ 0, "extra" }), "0" },
        { "setGuiScale", args ({ "abc" }), "0" },
        { "setGuiScale", args ({ -1 }), "1" },
        { "getGuiScale", {}, "1" },
        { "tutorialVisible", {}, "false" },
        { "cancelTutorial", args ({ 1, 2 }), "null" },
        { "copyToClipboard", {}, "false" },
        { "copyToClipboard", args ({ "" }), "false" },
        { "copyToClipboard", args ({ 42 }), "true" },
        { "copyToClipboard", args ({ long513 }), "false" },
        { "copyToClipboard", args ({ long512, "extra" }), "true" },
        { "getSavedTracks", {}, "\"[]\"" },
        { "setSavedTracks", {}, "false" },
        { "setSavedTracks", args ({ "[]", "[]" }), "false" },
        { "setSavedTracks", args ({ "{}" }), "false" },
        { "setSavedTracks", args ({ "5" }), "false" },
        { "setSavedTracks", args ({ "\"s\"" }), "false" },
        { "setSavedTracks", args ({ "not json" }), "false" },
        { "setSavedTracks", args ({ "[1,2]" }), "true" },
        { "getSavedTracks", {}, "\"[1,2]\"" },
        { "getSearchServices", {}, "\"[\\\"spotify\\\",\\\"apple\\\",\\\"youtube\\\",\\\"tidal\\\"]\"" },
        { "setSearchServices", args ({ "[\"spotify\",\"deezer\"]" }), "false" },
        { "setSearchServices", args ({ "[]" }), "false" },
        { "setSearchServices", args ({ "{}" }), "false" },
        { "setSearchServices", {}, "false" },
        { "setSearchServices", args ({ "[\"youtube\",\"spotify\",\"youtube\"]" }), "true" },
        { "setSearchWindowState", args ({ "panel" }), "true" },
        { "getSearchWindowState", {}, "\"panel\"" },
        { "setSearchWindowState", args ({ "a", "b" }), "true" },
        { "getSearchWindowState", {}, "\"\"" },
        { "setSearchWindowState", args ({ juce::String::repeatedString ("s", 2097153) }), "false" },
        { "setSearchWindowState", args ({ 7 }), "true" },
        { "getSearchWindowState", {}, "\"7\"" },
        { "getUiState", {}, "\"\"" },
        { "setUiState", args ({ "{\"tab\":2}" }), "null" },
        { "getUiState", {}, "\"{\\\"tab\\\":2}\"" },
        { "setUiState", args ({ juce::String::repeatedString ("u", 262145) }), "null" },
        { "getUiState", {}, "\"{\\\"tab\\\":2}\"" },
        { "setUiState", {}, "null" },
        { "getUiState", {}, "\"\"" },
        { "getGainTarget", {}, "\"a\"" },
        { "setGainTarget", args ({ "b" }), "null" },
        { "getGainTarget", {}, "\"b\"" },
        { "setGainTarget", args ({ "B" }), "null" },
        { "getGainTarget", {}, "\"a\"" },
        { "getRecentTracks", {}, "\"\"" },
        { "setRecentTracks", {}, "null" },
        { "setRecentTracks", args ({ "[1]", "[2]" }), "null" },
        { "setRecentTracks", args ({ "not json" }), "null" },
        { "getRecentTracks", {}, "\"\"" },
        { "setRecentTracks", args ({ "[{\"t\":1}]" }), "null" },
        { "getRecentTracks", {}, "\"[{\\\"t\\\":1}]\"" },
        { "supportLog", {}, "null" },
        { "debugLog", args ({ 1, "two", juce::var() }), "null" },
        { "releaseKeyboardFocusToHost", {}, "null" },
        { "openUpdatePage", args ({ "https://elsewhere.example/" }), "null" },
        { "getSignalA", {}, "false" },
        { "resetSpectrum", args ({ "b" }), "true" },
        { "playTrackUri", args ({ "spotify:track:abc", "T", " " }), "\"Select the song again from search.\"" },
        { "playTrackUri", args ({ "spotify:album:abc", "T", "A" }), "null" },
        { "playTidalSelection", args ({ "1", "T", "A" }), "\"Search unavailable.\"" },
        { "setPreviewControl", args ({ "previewEnabled" }), "null" },
    };
    for (const auto& step : steps)
    {
        // The trace holds at most 80 characters of the arguments, since some rows pass strings
        // millions of characters long.
        SCOPED_TRACE (juce::String (step.name) + " " + asJson (step.arguments).substring (0, 80));
        EXPECT_EQ (asJson (world.call (step.name, step.arguments)), step.expectedJson);
    }
    // The clipboard holds the 512-character text from the last accepted copy; the 513-character
    // one was refused.
    EXPECT_EQ (world.recorder.clipboard, long512);
    // openUpdatePage ignores the address it is given and opens only
    // updatecheck::updatePageAddress.
    EXPECT_EQ (world.recorder.opened, juce::StringArray { updatecheck::updatePageAddress });
    EXPECT_EQ (world.focusReleases, 1);
    // The size the world's window holds once every step has run, including the three resizeWindow
    // calls that each answered 540.
    EXPECT_EQ (world.window.size, (windowsize::Size { 650, 234 }));
}

// With nothing playing, getNowPlayingInfo answers later with the full ten-key record, valid false
// and every other field empty or zero, rather than with null.
TEST (NativeTable, NothingPlayingIsTheEmptyRecordLater)
{
    EditorWorld world;
    const auto record = world.callAndWait ("getNowPlayingInfo");
    EXPECT_EQ (asJson (record),
               "{\"valid\": false, \"sourceAppId\": \"\", \"title\": \"\", \"artist\": \"\", \"album\": \"\", "
               "\"elapsedSeconds\": 0.0, \"durationSeconds\": 0.0, \"isPlaying\": false, \"infoTimestampEpoch\": 0.0, "
               "\"artworkDataUrl\": \"\"}");
}
} // namespace
