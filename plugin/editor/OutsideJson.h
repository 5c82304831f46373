#pragma once

#include "plugin/editor/JsonNesting.h"

#include <juce_core/juce_core.h>

#include <optional>

// JSON that comes from outside the process: the page's arguments, the
// settings files, the web service's answer. Text nested deeper than this is
// refused before it is parsed (see JsonNesting.h).
inline constexpr int maxOutsideJsonDepth = jsonNesting::outsideJsonMaxDepth;

// Whether no array or object in the text lies deeper than `maxDepth` levels.
bool nestsAtMost (const juce::String& text, int maxDepth);

// The top-level object or array the text holds; nothing when it nests deeper
// than `maxOutsideJsonDepth` or is not JSON.
std::optional<juce::var> parseOutsideJson (const juce::String& text);
