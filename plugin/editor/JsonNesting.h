#pragma once

// How deeply JSON from outside the process may nest before it is parsed.
// JUCE's parser recurses once per level of nesting, so deeply nested text
// would exhaust the stack; it is refused unparsed. The plug-in and the patched
// JUCE web view (which takes this file into its build) share the scan and the
// limit, so that both read outside JSON by one rule. Plain C++ without
// includes, so that JUCE's module can take it in as it is.
namespace jsonNesting
{
inline constexpr int outsideJsonMaxDepth = 64;

// A blank to JUCE's parser after a minus sign, or a byte of a multi-byte
// UTF-8 character.
inline bool isBlankOrBeyondAscii (char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r') || static_cast<unsigned char> (c) >= 0x80;
}

// Whether no array or object in the UTF-8 text lies deeper than `maxDepth`
// levels. One flat pass that skips strings as JUCE's parser reads them (double
// or single quotes, backslash escapes). Brackets and quotes are ASCII, and no
// byte of a multi-byte UTF-8 character is, so the bytes are scanned as they are.
inline bool nestsAtMost (const char* utf8, int maxDepth)
{
    int depth = 0;
    char quote = 0;
    for (const char* c = utf8; *c != 0; ++c)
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
} // namespace jsonNesting
