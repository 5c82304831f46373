#pragma once

#include <array>
#include <string_view>

// Per-app timing rules for the music apps the loop engine and the reference
// seek know: where a whole-track loop wraps, and which apps cannot seek to 0.
// The page's copy is made from these by the build (native-facts.js).
namespace referenceapps
{
inline constexpr std::string_view spotify = "com.spotify.client";
inline constexpr std::string_view tidal = "com.tidal.desktop";
inline constexpr std::string_view chrome = "com.google.chrome";

// The canonical ids of the known reference apps.
inline constexpr std::array<std::string_view, 3> knownReferenceAppIds { spotify, tidal, chrome };

// Apps that play the reference in a browser tab: after a whole-track wrap
// on B they need the seek to resume playback.
inline constexpr std::array<std::string_view, 14> browserAppIds {
    "com.google.chrome", "com.apple.safari", "org.mozilla.firefox", "com.microsoft.edgemac",
    "com.brave.browser", "company.thebrowser.browser", "com.operasoftware.opera", "com.vivaldi.vivaldi",
    "chrome.exe",        "msedge.exe",       "firefox.exe",         "brave.exe",
    "opera.exe",         "vivaldi.exe",
};

// Where a seek to exactly 0 s goes for an app that ignores it.
inline constexpr double zeroSeekFallbackSeconds = 0.01;

// Byte for byte one of the canonical ids of the known reference apps.
bool isKnownReferenceApp (std::string_view appId);

// Seconds before a track's end at which a whole-track loop wraps.
double referenceAppEndMargin (std::string_view appId);

// A seek to exactly 0 s becomes 0.01 s where the app ignores a seek to 0.
double referenceAppZeroFallback (bool wholeTrackLoop, std::string_view appId, double seconds);
} // namespace referenceapps
