#include "plugin/processor/SavedState.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace savedstate
{
namespace
{
constexpr int headerBytes = 8;
// Ours is two levels deep; JUCE's reader recurses once per level.
constexpr int maxNestingDepth = 32;
const juce::String base64Prefix ("base64:");

// JUCE's reader trusts the blob's byte count and parses whatever text is
// there, so a cut-off blob could pass as a smaller state. Only whole blobs count.
bool isWholeBinaryXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < headerBytes || sizeInBytes > maxStateBytes || std::memcmp (data, "VC2!", 4) != 0)
        return false;
    const auto textBytes = (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
    return textBytes > 0 && textBytes <= sizeInBytes - headerBytes;
}

// Element nesting as a reader would meet it, quoted text skipped. A comment or
// declaration that holds markup counts high, which only refuses sooner.
int nestingDepth (const char* text, size_t size)
{
    int depth = 0, deepest = 0;
    char quote = 0;
    bool inTag = false;
    for (size_t i = 0; i < size; ++i)
    {
        const auto c = text[i];
        if (quote != 0)
            quote = c == quote ? 0 : quote;
        else if (inTag && (c == '"' || c == '\''))
            quote = c;
        else if (inTag && c == '>')
        {
            inTag = false;
            if (i > 0 && text[i - 1] == '/')
                --depth;
        }
        else if (! inTag && c == '<')
        {
            inTag = true;
            const auto next = i + 1 < size ? text[i + 1] : 0;
            depth += next == '/' ? -1 : (next == '?' || next == '!') ? 0 : 1;
            deepest = std::max (deepest, depth);
        }
    }
    return deepest;
}

// A document type declaration: JUCE's reader expands the entities it
// declares into one another without a limit (one that names itself recurses
// until the stack runs out), and ours never has one.
bool declaresDocumentType (const char* text, size_t size)
{
    const std::string declaration = "<!doctype";
    return std::search (text, text + size, declaration.begin(), declaration.end(), [] (char a, char b) {
               return std::tolower (static_cast<unsigned char> (a)) == b;
           })
           != text + size;
}

// Length of the well-formed UTF-8 sequence at `at`, or 0.
size_t validSequenceLength (const unsigned char* at, size_t left)
{
    const auto lead = at[0];
    if (lead < 0x80)
        return 1;
    const size_t length = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3 : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
    if (length == 0 || length > left)
        return 0;
    // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
    const unsigned char low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
    if (at[1] < low || at[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (at[i] < 0x80 || at[i] > 0xbf)
            return 0;
    return length;
}

bool isValidUtf8 (const char* bytes, size_t size)
{
    for (size_t i = 0; i < size;)
    {
        const auto length = validSequenceLength (reinterpret_cast<const unsigned char*> (bytes) + i, size - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

// A token that stands for damaged bytes: it reads as part of a name as well
// as of a value, and the text does not already hold it. Empty when no
// candidate is free.
std::string unusedMarker (const char* bytes, size_t size)
{
    for (int n = 0; n < 64; ++n)
    {
        const auto candidate = "_damaged" + std::to_string (n) + "_";
        if (std::search (bytes, bytes + size, candidate.begin(), candidate.end()) == bytes + size)
            return candidate;
    }
    return {};
}

// The bytes with every ill-formed UTF-8 byte replaced by `marker`.
std::string withInvalidUtf8Marked (const char* bytes, size_t size, const std::string& marker)
{
    std::string repaired;
    repaired.reserve (size);
    for (size_t i = 0; i < size;)
    {
        const auto length = validSequenceLength (reinterpret_cast<const unsigned char*> (bytes) + i, size - i);
        if (length == 0)
        {
            repaired += marker;
            ++i;
            continue;
        }
        repaired.append (bytes + i, length);
        i += length;
    }
    return repaired;
}

bool isMarked (const juce::String& text, const juce::String& marker)
{
    return marker.isNotEmpty() && text.contains (marker);
}

// "base64:value" and "value" are one property once read.
juce::String propertyNameOf (const juce::String& attributeName)
{
    return attributeName.startsWith (base64Prefix) ? attributeName.substring (base64Prefix.length()) : attributeName;
}

// Each property once, from its last copy written as text (a decoded block is
// a fallback only); no attribute holding damaged text.
void keepOneCleanCopyOfEachAttribute (juce::XmlElement& element, const juce::String& marker)
{
    std::vector<std::pair<juce::String, juce::String>> kept;
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto name = element.getAttributeName (i);
        const auto value = element.getAttributeValue (i);
        if (isMarked (name, marker) || isMarked (value, marker))
            continue;
        const auto same = std::find_if (kept.begin(), kept.end(), [&name] (const auto& k) {
            return propertyNameOf (k.first) == propertyNameOf (name);
        });
        if (same == kept.end())
            kept.emplace_back (name, value);
        else if (! name.startsWith (base64Prefix) || same->first.startsWith (base64Prefix))
            *same = { name, value };
    }
    element.removeAllAttributes();
    for (const auto& [name, value] : kept)
        element.setAttribute (name, value);
}

void dropDamagedAndRepeatedAttributes (juce::XmlElement& element, const juce::String& marker)
{
    keepOneCleanCopyOfEachAttribute (element, marker);
    for (auto* child = element.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (! child->isTextElement() && isMarked (child->getTagName(), marker))
            element.removeChildElement (child, true);
        else
            dropDamagedAndRepeatedAttributes (*child, marker);
        child = next;
    }
}

bool hasUsableValue (const juce::XmlElement& child)
{
    const auto* value = "value";
    return child.hasAttribute (value) && std::isfinite (child.getStringAttribute (value).getDoubleValue());
}

// A parameter binds to the root's first child with its id: of children that
// share an id only the last with a usable value stays (else the last).
void keepOneChildPerId (juce::XmlElement& root)
{
    std::vector<juce::XmlElement*> chosen;
    for (auto* child : root.getChildIterator())
    {
        if (! child->hasAttribute ("id"))
            continue;
        const auto id = child->getStringAttribute ("id");
        const auto same = std::find_if (chosen.begin(), chosen.end(), [&id] (auto* c) { return c->getStringAttribute ("id") == id; });
        if (same == chosen.end())
            chosen.push_back (child);
        else if (hasUsableValue (*child) || ! hasUsableValue (**same))
            *same = child;
    }
    for (auto* child = root.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (child->hasAttribute ("id") && std::find (chosen.begin(), chosen.end(), child) == chosen.end())
            root.removeChildElement (child, true);
        child = next;
    }
}
} // namespace

juce::ValueTree read (const void* data, int sizeInBytes, const juce::Identifier& rootType)
{
    if (! isWholeBinaryXml (data, sizeInBytes))
        return {};
    const auto* text = static_cast<const char*> (data) + headerBytes;
    const auto declared = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
    const auto size = (size_t) (std::find (text, text + declared, '\0') - text);
    if (declaresDocumentType (text, size) || nestingDepth (text, size) > maxNestingDepth)
        return {};

    std::string marker;
    std::string repaired;
    if (! isValidUtf8 (text, size))
    {
        marker = unusedMarker (text, size);
        if (marker.empty())
            return {};
        repaired = withInvalidUtf8Marked (text, size, marker);
    }
    const auto xml = repaired.empty() ? juce::parseXML (juce::String::fromUTF8 (text, (int) size))
                                      : juce::parseXML (juce::String::fromUTF8 (repaired.data(), (int) repaired.size()));
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (rootType.toString()))
        return {};

    dropDamagedAndRepeatedAttributes (*xml, juce::String::fromUTF8 (marker.data(), (int) marker.size()));
    keepOneChildPerId (*xml);
    return juce::ValueTree::fromXml (*xml);
}

void normaliseParameterValues (juce::ValueTree& restored, const juce::AudioProcessorValueTreeState& parameters)
{
    for (auto child : restored)
    {
        auto* parameter = child.hasProperty (idProperty) ? parameters.getParameter (child[idProperty].toString()) : nullptr;
        const auto* saved = parameter != nullptr ? child.getPropertyPointer (valueProperty) : nullptr;
        if (saved == nullptr)
            continue;
        const auto value = (float) *saved;
        const auto finite = std::isfinite (value) ? value : parameter->convertFrom0to1 (parameter->getDefaultValue());
        child.setProperty (valueProperty, parameter->convertFrom0to1 (parameter->convertTo0to1 (finite)), nullptr);
    }
}
} // namespace savedstate
