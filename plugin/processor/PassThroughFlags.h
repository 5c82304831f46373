#pragma once

#include "platform/Folders.h"

#include <juce_core/juce_core.h>

// The two process-wide pass-through switches, shared by every plug-in instance
// in the host. Each is read once from its settings file, at its first use;
// afterwards only the pass-through native changes it (and writes the file).
namespace settings
{
inline constexpr const char* passThroughFileName = "pass-through.txt";
inline constexpr const char* keepPlayingFileName = "pass-through-keep-playing.txt";

// A switch file reads as on only when it holds exactly the value 1.
bool readSwitchSetting (platform::Folders& folders, const juce::String& fileName);

bool& passThroughEnabledFlag (platform::Folders& folders);
bool& keepPlayingFlag (platform::Folders& folders);
} // namespace settings
