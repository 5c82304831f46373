#include "plugin/editor/OutsideJson.h"

namespace
{
bool isBlankOrBeyondAscii (char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r') || static_cast<unsigned char> (c) >= 0x80;
}
} // namespace

bool nestsAtMost (const juce::String& text, int maxDepth)
{
    // Brackets and quotes are ASCII, and no byte of a multi-byte UTF-8
    // character is, so the bytes can be scanned as they are.
    int depth = 0;
    char quote = 0;
    for (const char* c = text.toRawUTF8(); *c != 0; ++c)
    {
        if (quote != 0)
        {
            if (*c == '\\' && c[1] != 0)
                ++c;
            else if (*c == quote)
                quote = 0;
        }
        else if (*c == '-')
        {
            // JUCE's parser takes whatever follows a minus sign and blanks as
            // a digit, even a quote or a bracket; so does this scan. Where a
            // non-ASCII character is no blank to JUCE, its parse fails there.
            while (isBlankOrBeyondAscii (c[1]))
                ++c;
            if (c[1] != 0)
                ++c;
        }
        else if (*c == '"' || *c == '\'')
            quote = *c;
        else if (*c == '[' || *c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if ((*c == ']' || *c == '}') && depth > 0)
            --depth;
    }
    return true;
}

std::optional<juce::var> parseOutsideJson (const juce::String& text)
{
    juce::var parsed;
    if (! nestsAtMost (text, maxOutsideJsonDepth) || juce::JSON::parse (text, parsed).failed())
        return std::nullopt;
    return parsed;
}
