#pragma once

#include <juce_core/juce_core.h>

// Root properties of the saved state: the processor reads them, the page's
// natives keep them.
namespace statekeys
{
inline const juce::Identifier loopEnabled ("loopEnabled");
inline const juce::Identifier loopIn ("loopIn");
inline const juce::Identifier loopOut ("loopOut");
inline const juce::Identifier loopTrackKey ("loopTrackKey");
inline const juce::Identifier loopWholeTrack ("loopWholeTrack");
inline const juce::Identifier loopSectionIn ("loopSectionIn");
inline const juce::Identifier loopSectionOut ("loopSectionOut");
inline const juce::Identifier syncEnabled ("syncEnabled");
inline const juce::Identifier syncSeconds ("syncSeconds");
inline const juce::Identifier syncDuration ("syncDuration");
inline const juce::Identifier syncTrackKey ("syncTrackKey");
inline const juce::Identifier syncSource ("syncSource");
} // namespace statekeys
