#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// JSON that comes from outside the process: the page's arguments, the
// settings files, the web service's answer. JUCE's parser recurses once per
// level of nesting, so deeply nested text would exhaust the stack; it is
// refused before it is parsed.
inline constexpr int maxOutsideJsonDepth = 64;

// Whether no array or object in the text lies deeper than `maxDepth` levels.
// One flat pass that skips strings as JUCE's parser reads them (double or
// single quotes, backslash escapes).
bool nestsAtMost (const juce::String& text, int maxDepth);

// The top-level object or array the text holds; nothing when it nests deeper
// than `maxOutsideJsonDepth` or is not JSON.
std::optional<juce::var> parseOutsideJson (const juce::String& text);
