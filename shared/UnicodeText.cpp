/*
 * Case and class queries go through GLib's Unicode tables; the string form lowers one code point
 * at a time.
 */
#include "shared/UnicodeText.h"

#include <glib.h>

namespace unicode
{
juce::juce_wchar lowerCase (juce::juce_wchar c)
{
    // A character with no lowercase mapping comes back unchanged.
    return static_cast<juce::juce_wchar> (g_unichar_tolower (static_cast<gunichar> (c)));
}

juce::String lowerCase (const juce::String& text)
{
    juce::String lower;
    lower.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        lower += lowerCase (*p);
    return lower;
}

bool isLetterOrDigit (juce::juce_wchar c)
{
    return g_unichar_isalnum (static_cast<gunichar> (c)) != FALSE;
}
} // namespace unicode
