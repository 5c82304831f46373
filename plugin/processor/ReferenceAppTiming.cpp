#include "plugin/processor/ReferenceAppTiming.h"

namespace referenceapps
{
namespace
{
constexpr std::string_view spotify = "com.spotify.client";
constexpr std::string_view tidal = "com.tidal.desktop";
constexpr std::string_view chrome = "com.google.chrome";
constexpr double zeroSeekFallbackSeconds = 0.01;
} // namespace

bool isKnownReferenceApp (std::string_view appId)
{
    return appId == spotify || appId == tidal || appId == chrome;
}

double referenceAppEndMargin (std::string_view appId)
{
    if (appId == spotify)
        return 2.0;
    if (appId == tidal || appId == chrome)
        return 0.8;
    return 0.35;
}

double referenceAppZeroFallback (bool wholeTrackLoop, std::string_view appId, double seconds)
{
    if (! (seconds == 0.0))
        return seconds;
    if (appId == tidal)
        return zeroSeekFallbackSeconds;
    if (! wholeTrackLoop)
        return seconds;
    return isKnownReferenceApp (appId) ? zeroSeekFallbackSeconds : seconds;
}
} // namespace referenceapps
