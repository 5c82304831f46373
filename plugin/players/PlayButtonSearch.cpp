/*
 * Finds and invokes the Play control for a requested track in one app window through UI
 * Automation, and acts only when exactly one candidate is found. clickPlayForTrack reads the
 * window's descendants once. For Spotify with an artist, it first looks for a button named after
 * both title and artist. Otherwise it collects list rows showing the title and artist, and in a
 * single such row invokes its one Play control, or the row itself when it has none. Names are
 * compared after normaliseName, and the loops and invokeElement recheck the selection generation
 * so a newer request stops the search.
 */
#include "plugin/players/PlayButtonSearch.h"

#include "shared/UnicodeText.h"

namespace players
{
namespace
{
// Windows with more than 1600 descendants are skipped, and rows whose subtree holds more than 120
// elements are ignored, which bounds the automation work per attempt.
constexpr size_t mostWindowDescendants = 1600;
constexpr size_t mostRowElements = 120;
constexpr int climbSteps = 5;

juce::String elementName (platform::AutomationElement& element)
{
    const auto name = element.name();
    return name ? juce::String::fromUTF8 (name->c_str()) : juce::String();
}

bool hasControlType (platform::AutomationElement& element, std::initializer_list<int> types)
{
    const auto type = element.controlType();
    return type && std::find (types.begin(), types.end(), *type) != types.end();
}

// Only trimming and lower-casing are applied, so "Play " matches but "Play now" does not.
bool isGenericPlayName (const juce::String& name)
{
    const auto lower = name.trim().toLowerCase();
    return lower == "play" || lower == "play song" || lower == "play track";
}

std::optional<std::vector<platform::ElementRef>> everythingBelow (platform::Automation& automation,
                                                                  const platform::ElementRef& from, platform::TreeScope scope)
{
    return automation.findAll (from, scope, {});
}

std::optional<std::vector<platform::ElementRef>> rowSubtree (platform::Automation& automation, const platform::ElementRef& row)
{
    auto subtree = everythingBelow (automation, row, platform::TreeScope::subtree);
    // A failed read and an oversized subtree both give nullopt, so callers skip the row.
    if (! subtree || subtree->size() > mostRowElements)
        return std::nullopt;
    return subtree;
}

bool anyNameMatches (const std::vector<platform::ElementRef>& elements, const juce::String& wanted)
{
    return std::any_of (elements.begin(), elements.end(), [&] (const auto& e) { return namesMatch (elementName (*e), wanted); });
}

// The element itself or one of its first four ancestors that is a list row.
platform::ElementRef climbToRow (platform::Automation& automation, platform::ElementRef element)
{
    for (int step = 0; step < climbSteps && element != nullptr; ++step)
    {
        if (hasControlType (*element, { platform::controlType::dataItem, platform::controlType::listItem }))
            return element;
        element = automation.controlViewParent (element);
    }
    return nullptr;
}

// Empty when no visible button carries the track's name; false for two or
// more (no row search then); else whether the one was invoked.
std::optional<bool> trySpotifyTrackButton (PlayersContext& context, const std::vector<platform::ElementRef>& descendants,
                                           const SelectionContext& selection)
{
    // Built from the raw title and artist. namesMatch normalises both sides, so a button named
    // "play song by band" matches the title "Song" and the artist "Band".
    const auto buttonName = "Play " + selection.title + " by " + selection.artist;
    platform::ElementRef found;
    int count = 0;
    for (const auto& element : descendants)
    {
        if (! context.isCurrentSelection (selection.generation))
            break;
        // Buttons whose offscreen state is unknown are treated as offscreen.
        if (! hasControlType (*element, { platform::controlType::button }) || element->isOffscreen().value_or (true))
            continue;
        if (namesMatch (elementName (*element), buttonName))
        {
            found = element;
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    if (count > 1)
        return false;
    return invokeElement (context, *found, selection);
}

std::vector<platform::ElementRef> rowsShowingTrack (PlayersContext& context, platform::Automation& automation,
                                                   const std::vector<platform::ElementRef>& descendants,
                                                   const SelectionContext& selection)
{
    std::vector<platform::ElementRef> rows;
    for (const auto& element : descendants)
    {
        if (! context.isCurrentSelection (selection.generation))
            break;
        if (! namesMatch (elementName (*element), selection.title))
            continue;
        // Several matching names inside one row climb to the same row, and sameElement removes the
        // duplicates so rows holds distinct rows only.
        const auto row = climbToRow (automation, element);
        if (row == nullptr)
            continue;
        const auto subtree = rowSubtree (automation, row);
        // With an empty artist, any row showing the title qualifies.
        if (! subtree || (selection.artist.isNotEmpty() && ! anyNameMatches (*subtree, selection.artist)))
            continue;
        const bool known = std::any_of (rows.begin(), rows.end(), [&] (const auto& r) { return automation.sameElement (r, row); });
        if (! known)
            rows.push_back (row);
    }
    return rows;
}

bool invokeRowPlay (PlayersContext& context, platform::Automation& automation, const platform::ElementRef& row,
                    const SelectionContext& selection)
{
    const auto subtree = rowSubtree (automation, row);
    if (! subtree)
        return false;
    // Title and artist are checked again on a fresh read of the row's subtree before anything is
    // invoked.
    const bool titleSeen = anyNameMatches (*subtree, selection.title);
    const bool artistSeen = selection.artist.isEmpty() || anyNameMatches (*subtree, selection.artist);
    if (! titleSeen || ! artistSeen)
        return false;

    std::vector<platform::ElementRef> playButtons;
    for (const auto& element : *subtree)
    {
        const auto name = elementName (*element);
        if (isGenericPlayName (name) || isPlayButtonForJob (name, selection))
            playButtons.push_back (element);
    }
    // With no Play control in the row, the row itself is invoked. With one, that control is
    // invoked. With two or more, nothing is invoked.
    if (playButtons.empty())
        return invokeElement (context, *row, selection);
    if (playButtons.size() == 1)
        return invokeElement (context, *playButtons.front(), selection);
    return false;
}
} // namespace

// For example, "  Hello, World! 2 " becomes "helloworld2".
juce::String normaliseName (const juce::String& text)
{
    juce::String kept;
    const auto trimmed = text.trim();
    for (auto p = trimmed.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = unicode::lowerCase (*p);
        if (unicode::isLetterOrDigit (c))
            kept << juce::String::charToString (c);
    }
    return kept;
}

bool namesMatch (const juce::String& a, const juce::String& b)
{
    const auto normalised = normaliseName (a);
    // Names that normalise to an empty string never match, even each other.
    return normalised.isNotEmpty() && normalised == normaliseName (b);
}

// Expects normalised inputs, which contain no spaces. Title "song" and artist "band" accept
// "playsong" and "playsongbyband".
bool matchesPlayButtonName (const juce::String& name, const juce::String& title, const juce::String& artist)
{
    if (title.isEmpty())
        return false;
    if (name == "play" + title)
        return true;
    return artist.isNotEmpty() && name == "play" + title + "by" + artist;
}

bool isPlayButtonForJob (const juce::String& name, const SelectionContext& selection)
{
    return matchesPlayButtonName (normaliseName (name), normaliseName (selection.title), normaliseName (selection.artist));
}

bool invokeElement (PlayersContext& context, platform::AutomationElement& element, const SelectionContext& selection)
{
    if (! context.isCurrentSelection (selection.generation))
        return false;
    // An unknown enabled or offscreen state blocks the invoke, just as disabled or offscreen does.
    if (element.isEnabled() != std::optional (true) || element.isOffscreen() != std::optional (false))
        return false;
    const auto pattern = element.invokePattern();
    // The selection is checked again after reading the pattern, which is the last point before the
    // invoke.
    if (pattern == nullptr || ! context.isCurrentSelection (selection.generation))
        return false;
    return pattern->invoke();
}

bool clickPlayForTrack (PlayersContext& context, platform::Automation& automation, const platform::ElementRef& window,
                        const SelectionContext& selection)
{
    const auto descendants = everythingBelow (automation, window, platform::TreeScope::descendants);
    // The search needs a control-view walker and gives up without one.
    if (! descendants || ! automation.hasControlViewWalker() || descendants->size() > mostWindowDescendants)
        return false;

    // An empty answer from trySpotifyTrackButton falls through to the row search. A definite true
    // or false is final.
    if (selection.service == "spotify" && selection.artist.isNotEmpty())
        if (const auto clicked = trySpotifyTrackButton (context, *descendants, selection))
            return *clicked;

    const auto rows = rowsShowingTrack (context, automation, *descendants, selection);
    // Zero matching rows and several matching rows both give false.
    if (rows.size() != 1 || ! context.isCurrentSelection (selection.generation))
        return false;
    return invokeRowPlay (context, automation, rows.front(), selection);
}
} // namespace players
