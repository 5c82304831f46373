/*
 * Tests the search that clicks a track's play control in a simulated automation tree. Names are
 * compared after normalisation to lower-case letters and digits of any script. The search first
 * looks for a single visible button named "play <title>" or "play <title> by <artist>". If there
 * is none, it looks for exactly one row with the title (and the artist, when one is given) at most
 * four ancestors above the title cell. It then invokes that row's single play button, or the row
 * itself when the row has none. invokeElement is tested directly: it refuses stale selections and
 * disabled, offscreen or non-invokable elements.
 */
#include "PlayersWorld.h"

#include "plugin/players/PlayButtonSearch.h"

#include <clocale>

using namespace players;
using platform::sim::el;
using platform::sim::SimElement;
namespace ct = platform::controlType;

namespace
{
struct SearchWorld : PlayersWorld
{
    // One automation handle per world, passed to every click.
    std::shared_ptr<platform::Automation> uia = automation().create (platform::AutomationKind::current);

    bool click (const std::shared_ptr<SimElement>& window, const juce::String& title, const juce::String& artist,
                const juce::String& service = "spotify")
    {
        // Each click takes a fresh generation. invokeElement compares it later, so a bump between
        // selection and invoke cancels the click, as the InvokeElement test shows.
        const SelectionContext selection { players.bumpSelectionGeneration(), title, artist, service };
        return clickPlayForTrack (*context(), *uia, window, selection);
    }
};

// Invokable, so its invocations counter records each click.
std::shared_ptr<SimElement> button (const std::string& name)
{
    return el (name, ct::button)->invokable();
}

// Rows default to list items and are invokable themselves, so a row without a play button can be
// invoked directly.
std::shared_ptr<SimElement> row (std::vector<std::shared_ptr<SimElement>> children, int type = ct::listItem)
{
    auto r = el ("row", type)->invokable();
    for (auto& child : children)
        r->add (child);
    return r;
}
} // namespace

TEST (NormaliseName, KeepsLettersAndDigitsOfEveryScriptWhateverTheLocale)
{
    // With the C locale forced, non-ASCII letters must still be kept and lower-cased.
    std::setlocale (LC_ALL, "C");
    EXPECT_EQ (normaliseName ("  PLAY  my-title  BY  the artist! "), "playmytitlebytheartist");
    EXPECT_EQ (normaliseName (juce::String::fromUTF8 ("Caf\xC3\xA9 \xC3\x91" "and\xC3\xBA")), juce::String::fromUTF8 ("caf\xC3\xA9\xC3\xB1" "and\xC3\xBA"));
    EXPECT_EQ (normaliseName (juce::String::fromUTF8 ("\xE6\x9D\xB1\xE4\xBA\xAC")), juce::String::fromUTF8 ("\xE6\x9D\xB1\xE4\xBA\xAC"));
    EXPECT_EQ (normaliseName ("!!! ..."), "");
    // A name that normalises to empty never matches, not even itself.
    EXPECT_FALSE (namesMatch ("!!!", "!!!"));
    // Case is ignored for non-ASCII letters too.
    EXPECT_TRUE (namesMatch (juce::String::fromUTF8 ("\xC3\x91" "and\xC3\xBA"), juce::String::fromUTF8 ("\xC3\xB1" "AND\xC3\x9A")));
}

TEST (PlayButtonName, MatchesPlayTitleAndPlayTitleByArtist)
{
    EXPECT_TRUE (matchesPlayButtonName ("playsong", "song", "artist"));
    EXPECT_TRUE (matchesPlayButtonName ("playsongbyartist", "song", "artist"));
    // With an empty artist only "playsong" can match, so the longer name fails.
    EXPECT_FALSE (matchesPlayButtonName ("playsongbyartist", "song", ""));
    // An empty title never matches, not even a bare "play".
    EXPECT_FALSE (matchesPlayButtonName ("play", "", "artist"));
}

TEST (ClickPlayForTrack, SpotifysTrackButtonIsUsedWhenItIsTheOnlyOne)
{
    SearchWorld world;
    // Normalises to "playmytitlebytheartist", which is "play" + title + "by" + artist.
    auto target = button ("PLAY  my-title  BY  the artist!");
    auto window = el ("w")->add (target);
    EXPECT_TRUE (world.click (window, "My Title", "The Artist"));
    EXPECT_EQ (target->invocations.load(), 1);
}

TEST (ClickPlayForTrack, TwoTrackButtonsMeanNoClickAndNoRowSearch)
{
    SearchWorld world;
    auto rowPlay = button ("Play");
    // The two buttons normalise to the same name. That makes the match ambiguous, so the search
    // returns false and does not fall back to the row.
    auto window = el ("w")->add (button ("Play Song by Artist"))->add (button ("play song by artist"))->add (
        row ({ el ("Song"), el ("Artist"), rowPlay }));
    EXPECT_FALSE (world.click (window, "Song", "Artist"));
    EXPECT_EQ (rowPlay->invocations.load(), 0);
}

TEST (ClickPlayForTrack, AnOffscreenTrackButtonIsPassedOverForTheRow)
{
    SearchWorld world;
    // A matching button that is offscreen does not count, so the row search runs instead.
    auto hiddenButton = button ("Play Song by Artist")->hidden();
    auto rowPlay = button ("Play");
    auto window = el ("w")->add (hiddenButton)->add (row ({ el ("Song"), el ("Artist"), rowPlay }));
    EXPECT_TRUE (world.click (window, "Song", "Artist"));
    EXPECT_EQ (rowPlay->invocations.load(), 1);
    EXPECT_EQ (hiddenButton->invocations.load(), 0);
}

TEST (ClickPlayForTrack, TheRowDecidesWhatIsInvoked)
{
    struct Case
    {
        const char* name;
        int playButtons;
        bool clicked;
        bool rowInvoked;
    };
    // With one play button in the row, that button is invoked rather than the row. With two the
    // choice is ambiguous and nothing is clicked. With none the row itself is invoked.
    for (const auto& c : { Case { "one play", 1, true, false }, Case { "two plays", 2, false, false }, Case { "no play", 0, true, true } })
    {
        SearchWorld world;
        std::vector<std::shared_ptr<SimElement>> children { el ("Song"), el ("Artist") };
        std::vector<std::shared_ptr<SimElement>> plays;
        for (int i = 0; i < c.playButtons; ++i)
            plays.push_back (button (i == 0 ? "Play" : "Play track"));
        children.insert (children.end(), plays.begin(), plays.end());
        auto theRow = row (children, ct::dataItem);
        auto window = el ("w")->add (el ("list")->add (theRow));
        EXPECT_EQ (world.click (window, "Song", "Artist", "tidal"), c.clicked) << c.name;
        EXPECT_EQ (theRow->invocations.load(), c.rowInvoked ? 1 : 0) << c.name;
        if (c.playButtons == 1)
        {
            EXPECT_EQ (plays.front()->invocations.load(), 1);
        }
    }
}

TEST (ClickPlayForTrack, TwoRowsWithTheTrackMeanNoClickButOneRowReachedTwiceCountsOnce)
{
    SearchWorld world;
    auto play1 = button ("Play");
    // Two distinct rows each hold the title and artist, so nothing is clicked.
    auto twice = el ("w")->add (row ({ el ("Song"), el ("Artist"), play1 }))->add (row ({ el ("Song"), el ("Artist"), button ("Play") }));
    EXPECT_FALSE (world.click (twice, "Song", "Artist", "tidal"));
    EXPECT_EQ (play1->invocations.load(), 0);

    auto play2 = button ("Play");
    // Several cells lead to this same row; it counts once and is clicked.
    auto once = el ("w")->add (row ({ el ("Song"), el ("Song (title cell)"), el ("song"), el ("Artist"), play2 }));
    EXPECT_TRUE (world.click (once, "Song", "Artist", "tidal"));
    EXPECT_EQ (play2->invocations.load(), 1);
}

TEST (ClickPlayForTrack, TheRowMustBeWithinFourAncestors)
{
    for (const int depth : { 4, 5 })
    {
        SearchWorld world;
        auto title = el ("Song");
        auto inner = title;
        // For depth 4 there are three cells between the title and the row, so the row is the
        // fourth ancestor and is found. For depth 5 it is the fifth and is not.
        for (int i = 1; i < depth; ++i)
            inner = el ("cell")->add (inner);
        auto play = button ("Play");
        auto theRow = el ("row", ct::listItem)->add (inner)->add (play);
        EXPECT_EQ (world.click (el ("w")->add (theRow), "Song", "", "tidal"), depth == 4) << depth;
    }
}

TEST (ClickPlayForTrack, OversizedTreesAreLeftAlone)
{
    {
        SearchWorld world;
        auto play = button ("Play");
        auto bigRow = row ({ el ("Song"), play });
        for (int i = 0; i < 119; ++i)
            bigRow->add (el ("filler"));
        EXPECT_FALSE (world.click (el ("w")->add (bigRow), "Song", "", "tidal")); // 122 elements with the row
        EXPECT_EQ (play->invocations.load(), 0);
    }
    {
        SearchWorld world;
        auto play = button ("Play Song by Artist");
        auto window = el ("w")->add (play);
        // The button search also gives up on a window of 1602 elements, although the button
        // matches.
        for (int i = 0; i < 1600; ++i)
            window->add (el ("filler"));
        EXPECT_FALSE (world.click (window, "Song", "Artist"));
        EXPECT_EQ (play->invocations.load(), 0);
    }
}

TEST (ClickPlayForTrack, AnEmptyArtistSkipsTheButtonSearchAndAnyRowWithTheTitleCounts)
{
    SearchWorld world;
    // With an empty artist this button is not considered. The row is found on the title alone,
    // although its other cell names someone else.
    auto trackButton = button ("Play Song by ");
    auto rowPlay = button ("Play");
    auto window = el ("w")->add (trackButton)->add (row ({ el ("Song"), el ("Someone"), rowPlay }));
    EXPECT_TRUE (world.click (window, "Song", ""));
    EXPECT_EQ (rowPlay->invocations.load(), 1);
    EXPECT_EQ (trackButton->invocations.load(), 0);
}

TEST (ClickPlayForTrack, NonLatinTitlesMatch)
{
    std::setlocale (LC_ALL, "C");
    SearchWorld world;
    auto play = button ("Play");
    // The title and artist are multi-byte UTF-8 and must match their cells under the C locale.
    const auto title = juce::String::fromUTF8 ("\xE6\x9D\xB1\xE4\xBA\xAC");
    const auto artist = juce::String::fromUTF8 ("\xC3\x91" "and\xC3\xBA");
    auto window = el ("w")->add (row ({ el (title.toStdString()), el (artist.toStdString()), play }));
    EXPECT_TRUE (world.click (window, title, artist, "tidal"));
    EXPECT_EQ (play->invocations.load(), 1);
}

TEST (InvokeElement, ChecksTheSelectionAndTheElementsState)
{
    struct Case
    {
        const char* name;
        std::function<std::shared_ptr<SimElement>()> make;
        bool bumpBeforeInvoke;
        bool invoked;
    };
    for (const auto& c : { Case { "fine", [] { return button ("Play"); }, false, true },
                           Case { "disabled", [] { return button ("Play")->disabled(); }, false, false },
                           Case { "offscreen", [] { return button ("Play")->hidden(); }, false, false },
                           Case { "unknown offscreen", [] { auto b = button ("Play"); b->offscreen.reset(); return b; }, false, false },
                           Case { "no invoke", [] { return el ("Play", ct::button); }, false, false },
                           Case { "selection moved on", [] { return button ("Play"); }, true, false } })
    {
        SearchWorld world;
        auto element = c.make();
        const SelectionContext selection { world.players.bumpSelectionGeneration(), "Song", "", "tidal" };
        if (c.bumpBeforeInvoke)
            world.players.bumpSelectionGeneration();
        EXPECT_EQ (invokeElement (*world.context(), *element, selection), c.invoked) << c.name;
        EXPECT_EQ (element->invocations.load(), c.invoked ? 1 : 0) << c.name;
    }
}

TEST (ClickPlayForTrack, NoWalkerMeansNoClick)
{
    SearchWorld world;
    // Without a tree walker even a matching button is never clicked.
    world.automation().setWalkerAvailable (false);
    auto play = button ("Play Song by Artist");
    EXPECT_FALSE (world.click (el ("w")->add (play), "Song", "Artist"));
    EXPECT_EQ (play->invocations.load(), 0);
}
