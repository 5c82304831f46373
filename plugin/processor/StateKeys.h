#pragma once

#include <juce_core/juce_core.h>

// Root properties of the saved state that the processor itself reads.
namespace statekeys
{
inline const juce::Identifier loopEnabled ("loopEnabled");
inline const juce::Identifier loopIn ("loopIn");
inline const juce::Identifier loopOut ("loopOut");
inline const juce::Identifier loopTrackKey ("loopTrackKey");
inline const juce::Identifier loopWholeTrack ("loopWholeTrack");
inline const juce::Identifier syncEnabled ("syncEnabled");
inline const juce::Identifier syncSeconds ("syncSeconds");
inline const juce::Identifier syncDuration ("syncDuration");
inline const juce::Identifier syncTrackKey ("syncTrackKey");
inline const juce::Identifier syncSource ("syncSource");
} // namespace statekeys
