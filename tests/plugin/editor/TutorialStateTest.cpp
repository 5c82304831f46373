/*
 * Tests TutorialState, which offers the first-run tour once for each settings folder. begin
 * answers "paid", "none", "busy" or "unavailable", and while a tour runs it holds an empty
 * tutorial.lock file in the folder. markVisible records the tour as seen in tutorial.json, but
 * only while this instance holds the lock. release or destruction gives the lock up. Each test
 * gets its own temporary folder from the fixture, so no seen state or lock exists at the start.
 */
#include "plugin/editor/TutorialState.h"

#include "tests/plugin/processor/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
class TutorialStateTest : public ::testing::Test
{
protected:
    juce::File folder() const { return temp.child ("Duoflect"); }
    juce::File seenFile() const { return folder().getChildFile ("tutorial.json"); }

    TempFolder temp;
};

TEST_F (TutorialStateTest, FirstTourIsOfferedStoredAndThenNotOfferedAgain)
{
    TutorialState tutorial (folder());
    // begin(false) offers the tour only if it hasn't been seen. begin(true) still offers it after
    // it was seen, as the last call in this test shows.
    EXPECT_EQ (tutorial.begin (false), "paid");
    EXPECT_TRUE (folder().getChildFile ("tutorial.lock").existsAsFile());
    EXPECT_EQ (folder().getChildFile ("tutorial.lock").getSize(), 0);

    EXPECT_TRUE (tutorial.markVisible());
    const auto text = seenFile().loadFileAsString();
    // Every newline in the seen file must come after a carriage return, so the file uses CRLF
    // throughout.
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").contains ("\n"));
    const auto seen = juce::JSON::parse (text);
    EXPECT_TRUE (static_cast<bool> (seen["firstRunSeen"]));
    EXPECT_TRUE (static_cast<bool> (seen["paidTourSeen"]));
    // Key order is fixed: firstRunSeen is written before paidTourSeen.
    EXPECT_LT (text.indexOf ("firstRunSeen"), text.indexOf ("paidTourSeen"));

    tutorial.release();
    EXPECT_EQ (tutorial.begin (false), "none");
    EXPECT_FALSE (tutorial.holdsLock());
    EXPECT_EQ (tutorial.begin (true), "paid");
}

// Two editors in one process exclude each other as two processes would.
TEST_F (TutorialStateTest, SecondEditorIsBusyWhileTheFirstShowsTheTour)
{
    TutorialState first (folder()), second (folder());
    ASSERT_EQ (first.begin (false), "paid");
    // The lock belongs to the folder, not to the object, so even a forced begin on the second
    // instance answers busy.
    EXPECT_EQ (second.begin (false), "busy");
    EXPECT_EQ (second.begin (true), "busy");
    // An instance without the lock can't record the tour as seen.
    EXPECT_FALSE (second.markVisible());
    EXPECT_TRUE (first.markVisible());

    first.release();
    EXPECT_EQ (second.begin (false), "none");
    EXPECT_EQ (second.begin (true), "paid");
    // Once the second instance holds the lock, the first is the busy one.
    EXPECT_EQ (first.begin (true), "busy");
}

TEST_F (TutorialStateTest, BeginningTwiceTakesTheLockAgain)
{
    TutorialState tutorial (folder());
    EXPECT_EQ (tutorial.begin (false), "paid");
    // A repeated begin from the lock's holder succeeds again instead of answering busy.
    EXPECT_EQ (tutorial.begin (false), "paid");
    EXPECT_TRUE (tutorial.holdsLock());
}

TEST_F (TutorialStateTest, PartialOrUnreadableSeenStateOffersTheTour)
{
    // Content that lacks either key set to true, holds the wrong JSON type or doesn't parse counts
    // as not seen.
    for (const auto* content : { "{\"firstRunSeen\": true}", "[]", "xx", "{\"firstRunSeen\": true, \"paidTourSeen\": false}" })
    {
        folder().createDirectory();
        seenFile().replaceWithText (content);
        TutorialState tutorial (folder());
        EXPECT_EQ (tutorial.begin (false), "paid") << content;
    }
}

TEST_F (TutorialStateTest, NothingIsStoredWithoutATourInProgress)
{
    TutorialState tutorial (folder());
    EXPECT_FALSE (tutorial.markVisible());
    tutorial.begin (false);
    tutorial.release();
    EXPECT_FALSE (tutorial.markVisible());
    // Neither markVisible call creates tutorial.json.
    EXPECT_FALSE (seenFile().exists());
}

TEST_F (TutorialStateTest, AFileWhereTheFolderShouldBeIsUnavailable)
{
    folder().replaceWithText ("not a folder");
    TutorialState tutorial (folder());
    EXPECT_EQ (tutorial.begin (true), "unavailable");
    // A default juce::File has no path, so it is unavailable as well.
    TutorialState nowhere { juce::File() };
    EXPECT_EQ (nowhere.begin (true), "unavailable");
}

TEST_F (TutorialStateTest, DestroyingTheEditorGivesTheLockUp)
{
    TutorialState second (folder());
    {
        TutorialState first (folder());
        ASSERT_EQ (first.begin (false), "paid");
        EXPECT_EQ (second.begin (false), "busy");
    }
    EXPECT_EQ (second.begin (false), "paid");
}
} // namespace
