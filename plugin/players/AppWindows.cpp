/*
 * Finds the music apps' windows by asking the desktop for every top-level window and comparing the
 * lower-cased file name of each window's program. A window counts only when it is visible. The
 * name lookup and the per-service lookup also require it to be unowned, while the applemusic
 * collection takes owned windows too. Results follow the desktop's window order.
 */
#include "plugin/players/AppWindows.h"

namespace players
{
namespace
{
bool isVisibleTopLevel (platform::Desktop& desktop, platform::WindowId window)
{
    // An owner of 0 means the window belongs to no other window.
    return desktop.isVisible (window) && desktop.owner (window) == 0;
}

juce::StringArray serviceExecutables (const juce::String& service)
{
    // Names are compared exactly against exeNameOfWindow's lower-cased result, so they are written
    // in lower case. An unknown service gives an empty list.
    if (service == "spotify")
        return { "spotify.exe" };
    if (service == "tidal")
        return { "tidal.exe" };
    if (service == "applemusic")
        return { "applemusic.exe", "applemusicwin.exe" };
    return {};
}
} // namespace

juce::String exeNameOfWindow (platform::Desktop& desktop, platform::WindowId window)
{
    const auto path = juce::String::fromUTF8 (desktop.windowProgramPath (window).c_str());
    // Both separators are cut so that a path in either style leaves only the file name; e.g.
    // C:\Apps\Player.EXE gives player.exe. A path with no separator is kept whole.
    return path.fromLastOccurrenceOf ("\\", false, false).fromLastOccurrenceOf ("/", false, false).toLowerCase();
}

platform::WindowId findWindowByExeName (platform::Desktop& desktop, const juce::String& exeName)
{
    for (const auto window : desktop.topLevelWindows())
    {
        if (! isVisibleTopLevel (desktop, window))
            continue;
        const auto name = exeNameOfWindow (desktop, window);
        // The empty check keeps a window with no readable program from matching an empty exeName.
        if (name.isNotEmpty() && name.equalsIgnoreCase (exeName))
            return window;
    }
    return 0;
}

std::vector<platform::WindowId> collectServiceWindows (platform::Desktop& desktop, const juce::String& service)
{
    const auto executables = serviceExecutables (service);
    std::vector<platform::WindowId> found;
    // An unknown service returns before the window list is walked.
    if (executables.isEmpty())
        return found;
    for (const auto window : desktop.topLevelWindows())
        if (isVisibleTopLevel (desktop, window) && executables.contains (exeNameOfWindow (desktop, window)))
            found.push_back (window);
    return found;
}

std::vector<platform::WindowId> collectAppleMusicWindows (platform::Desktop& desktop)
{
    std::vector<platform::WindowId> found;
    // Unlike collectServiceWindows, this skips the owner test, so owned windows of the app are
    // included.
    for (const auto window : desktop.topLevelWindows())
        if (desktop.isVisible (window) && isAppleMusicExecutable (exeNameOfWindow (desktop, window)))
            found.push_back (window);
    return found;
}

bool isAppleMusicExecutable (const juce::String& lowerCaseExeName)
{
    return lowerCaseExeName == "applemusic.exe" || lowerCaseExeName == "applemusicwin.exe";
}
} // namespace players
