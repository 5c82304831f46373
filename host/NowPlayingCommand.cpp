/*
 * Prints what the system's media players report as playing. It makes one fetch through
 * ExternalPlayers, waits on a promise and prints one line per field. It returns 1 when nothing is
 * playing, else 0.
 */
#include "host/NowPlayingCommand.h"

#include "plugin/players/ExternalPlayers.h"

#include <future>
#include <iostream>

namespace pluginhost
{
namespace
{
juce::String clockTime (double seconds)
{
    const auto whole = static_cast<int> (seconds);
    // Minutes, zero-padded seconds and three decimals: 75.25 s prints as 1:15.250.
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2)
         + juce::String (seconds - whole, 3).fromFirstOccurrenceOf (".", true, false);
}
} // namespace

int printNowPlaying()
{
    ExternalPlayers players (platform::makeLinuxPlatform());
    std::promise<NowPlayingInfo> answer;
    players.fetchNowPlayingInfo ([&answer] (NowPlayingInfo info) { answer.set_value (std::move (info)); }, false);
    // Blocks until the callback fires; it must set the promise only once, as a second set_value
    // throws.
    const auto info = answer.get_future().get();
    if (! info.valid)
    {
        std::cout << "nothing is playing" << std::endl;
        return 1;
    }
    std::cout << "app:      " << info.sourceAppId << " (" << info.appUserModelId << ")" << std::endl;
    std::cout << "title:    " << info.title << std::endl;
    std::cout << "artist:   " << info.artist << std::endl;
    std::cout << "album:    " << info.album << std::endl;
    std::cout << "position: " << clockTime (info.elapsedSeconds) << " of " << clockTime (info.durationSeconds) << std::endl;
    std::cout << "playing:  " << (info.isPlaying ? "yes" : "no") << std::endl;
    return 0;
}
} // namespace pluginhost
