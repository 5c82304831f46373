#pragma once

#include <juce_core/juce_core.h>

// Unicode's own case mapping and character classes, the same in every
// process whatever locale it runs in or has installed.
namespace unicode
{
juce::juce_wchar lowerCase (juce::juce_wchar c);
juce::String lowerCase (const juce::String& text);
bool isLetterOrDigit (juce::juce_wchar c);
} // namespace unicode
