#pragma once

#include "plugin/players/MediaSessionAccess.h"

#include "platform/UiAutomation.h"

namespace players
{
// Trimmed, lower-cased, letters and digits only, by a fixed Unicode
// classification that does not follow the process's locale.
juce::String normaliseName (const juce::String& text);
bool namesMatch (const juce::String& a, const juce::String& b);

// Normalised name, title and artist: "play" + title, or with "by" + artist.
bool matchesPlayButtonName (const juce::String& name, const juce::String& title, const juce::String& artist);
bool isPlayButtonForJob (const juce::String& name, const SelectionContext& selection);

// Invokes the element while the selection is still current; true if it was invoked.
bool invokeElement (PlayersContext& context, platform::AutomationElement& element, const SelectionContext& selection);

// Finds the requested track's Play button (or its row) in one app window and
// invokes it, only when exactly one candidate exists.
bool clickPlayForTrack (PlayersContext& context, platform::Automation& automation, const platform::ElementRef& window,
                        const SelectionContext& selection);
} // namespace players
