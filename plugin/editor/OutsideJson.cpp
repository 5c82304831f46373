/*
 * Refuses over-nested text before JSON parsing, so parseOutsideJson answers nothing for deep or
 * malformed input.
 */
#include "plugin/editor/OutsideJson.h"

#include "plugin/editor/JsonNesting.h"

bool nestsAtMost (const juce::String& text, int maxDepth)
{
    return jsonNesting::nestsAtMost (text.toRawUTF8(), maxDepth);
}

std::optional<juce::var> parseOutsideJson (const juce::String& text)
{
    juce::var parsed;
    if (! nestsAtMost (text, maxOutsideJsonDepth) || juce::JSON::parse (text, parsed).failed())
        return std::nullopt;
    return parsed;
}
