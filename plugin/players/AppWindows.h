#pragma once

#include "platform/Desktop.h"

#include <juce_core/juce_core.h>

#include <vector>

// Finding the music apps' top-level windows by their program's file name.
namespace players
{
// The lower-cased file name of the window's program, or "".
juce::String exeNameOfWindow (platform::Desktop& desktop, platform::WindowId window);

// The first visible unowned window whose program is named `exeName`, ignoring case; 0 if none.
platform::WindowId findWindowByExeName (platform::Desktop& desktop, const juce::String& exeName);

// The visible unowned windows of the service's app ("spotify", "tidal", "applemusic").
std::vector<platform::WindowId> collectServiceWindows (platform::Desktop& desktop, const juce::String& service);

// The visible windows of Apple Music, owned ones included.
std::vector<platform::WindowId> collectAppleMusicWindows (platform::Desktop& desktop);

bool isAppleMusicExecutable (const juce::String& lowerCaseExeName);
} // namespace players
