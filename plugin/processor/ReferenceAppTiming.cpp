/*
 * Answers per-app timing questions by comparing the app id byte for byte with the fixed known ids.
 * Any unknown app gets the defaults.
 */
#include "plugin/processor/ReferenceAppTiming.h"

#include <algorithm>

namespace referenceapps
{
bool isKnownReferenceApp (std::string_view appId)
{
    return std::find (knownReferenceAppIds.begin(), knownReferenceAppIds.end(), appId) != knownReferenceAppIds.end();
}

double referenceAppEndMargin (std::string_view appId)
{
    if (appId == spotify)
        return 2.0;
    if (appId == tidal || appId == chrome)
        return 0.8;
    // Every id that is not named above gets a 0.35 s margin.
    return 0.35;
}

double referenceAppZeroFallback (bool wholeTrackLoop, std::string_view appId, double seconds)
{
    // Only an exact 0 is changed. Tidal gets the 0.01 s fallback in any loop, while Spotify and
    // Chrome get it only in a whole-track loop.
    if (! (seconds == 0.0))
        return seconds;
    if (appId == tidal)
        return zeroSeekFallbackSeconds;
    if (! wholeTrackLoop)
        return seconds;
    return isKnownReferenceApp (appId) ? zeroSeekFallbackSeconds : seconds;
}
} // namespace referenceapps
