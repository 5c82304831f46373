#pragma once

#include "plugin/players/NowPlayingInfo.h"

#include <juce_core/juce_core.h>

// What the reference app plays, its transport and seeks, for the page.
namespace natives
{
// The page's now-playing object: ten keys in a fixed order; the app's
// session id stays here.
juce::var nowPlayingToJson (const NowPlayingInfo& info);
} // namespace natives
