#pragma once

#include <string_view>

// Per-app timing rules for the music apps the loop engine and the reference
// seek know: where a whole-track loop wraps, and which apps cannot seek to 0.
namespace referenceapps
{
// Byte for byte one of the canonical ids of the known reference apps.
bool isKnownReferenceApp (std::string_view appId);

// Seconds before a track's end at which a whole-track loop wraps.
double referenceAppEndMargin (std::string_view appId);

// A seek to exactly 0 s becomes 0.01 s where the app ignores a seek to 0.
double referenceAppZeroFallback (bool wholeTrackLoop, std::string_view appId, double seconds);
} // namespace referenceapps
