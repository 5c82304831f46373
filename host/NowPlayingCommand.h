#pragma once

#include <juce_core/juce_core.h>

namespace pluginhost
{
// What the plug-in's music-app control sees on this machine: one now-playing
// snapshot, printed. 0 when something is playing or paused, 1 when nothing is.
int printNowPlaying();
} // namespace pluginhost
