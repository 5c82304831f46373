/*
 * Tracks the guided tour with two pieces of state: the seen flags read from tutorial.json and an
 * exclusive hold on tutorial.lock. begin takes the lock and decides whether to show the tour.
 * markVisible writes the flags only while a tour is in progress, and release drops both.
 */
#include "plugin/editor/TutorialState.h"

#include "plugin/editor/OutsideJson.h"
#include "plugin/editor/SettingsFiles.h"

namespace
{
// Far more than the two flags ever stored take.
constexpr std::size_t maxSeenFileBytes = 4096;
} // namespace

TutorialState::TutorialState (juce::File settingsFolder) : folder (std::move (settingsFolder)) {}

TutorialState::~TutorialState()
{
    release();
}

void TutorialState::release()
{
    tourKind.clear();
    lock.reset();
}

juce::String TutorialState::begin (bool force)
{
    // Starting again first drops any earlier tour, so one editor never holds the lock twice.
    release();
    if (folder == juce::File() || ! settings::ensurePrivateFolder (folder))
        return "unavailable";

    lock = platform::holdFileExclusively (folder.getChildFile ("tutorial.lock").getFullPathName().toStdString());
    if (lock == nullptr)
        return "busy";

    readSeenState();
    // The tour shows when forced or when either flag is missing or false. For example, a file with
    // only firstRunSeen set to true still shows it.
    if (force || ! firstRunSeen || ! paidTourSeen)
    {
        tourKind = "paid";
        return tourKind;
    }
    // With nothing to show, the lock is given back at once for other editors.
    release();
    return "none";
}

bool TutorialState::markVisible()
{
    if (tourKind.isEmpty())
        return false;

    auto seen = std::make_unique<juce::DynamicObject>();
    seen->setProperty ("firstRunSeen", true);
    seen->setProperty ("paidTourSeen", true);
    // Line ends are first folded to \n and then all widened to \r\n, so an existing \r\n never
    // becomes \r\r\n.
    const auto json = juce::JSON::toString (juce::var (seen.release()), false)
                          .replace ("\r\n", "\n")
                          .replace ("\n", "\r\n");
    return settings::replaceFileWhole (folder.getChildFile ("tutorial.json"), json);
}

void TutorialState::readSeenState()
{
    const auto text = settings::readSettingsFile (folder.getChildFile ("tutorial.json"), maxSeenFileBytes);
    // A missing, oversized or unparsable file reads as both flags false.
    const auto parsed = parseOutsideJson (text.value_or (juce::String())).value_or (juce::var());
    auto* object = parsed.getDynamicObject();
    const auto flag = [object] (const char* key) {
        return object != nullptr && object->hasProperty (key) && static_cast<bool> (object->getProperty (key));
    };
    firstRunSeen = flag ("firstRunSeen");
    paidTourSeen = flag ("paidTourSeen");
}
