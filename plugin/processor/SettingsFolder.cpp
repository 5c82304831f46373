/*
 * Resolves files in the per-user settings folder under the roaming application-data folder and
 * reads small decimal integers from them, falling back to a default on any failure.
 * readIntegerSetting builds the path with settingsFile, reads at most 64 bytes of this user's
 * plain file, trims the text and checks it holds digits only, then hands it to
 * parseSaturatedDigits.
 */
#include "plugin/processor/SettingsFolder.h"

#include "platform/PrivateFiles.h"

#include <cstdint>
#include <limits>

namespace settings
{
namespace
{
// Longer than any integer file the editor writes, and far shorter than
// anything that could hold up the message thread.
constexpr std::size_t largestIntegerFileBytes = 64;
} // namespace

juce::File settingsFile (platform::Folders& folders, const juce::String& fileName)
{
    const auto base = folders.get (platform::KnownFolder::roamingAppData);
    if (! base.has_value() || base->empty())
        return {};
    return juce::File (juce::String (base->string())).getChildFile ("Duoflect").getChildFile (fileName);
}

int parseSaturatedDigits (const juce::String& digits)
{
    constexpr int64_t limit = std::numeric_limits<int32_t>::max();
    int64_t value = 0;
    for (auto c : digits)
    {
        value = value * 10 + (c - '0');
        // Stopping once the value reaches the limit keeps the 64-bit sum from ever overflowing,
        // however many digits follow: "99999999999" reaches 9999999999 at its tenth digit and
        // returns 2147483647.
        if (value >= limit)
            return (int) limit;
    }
    return (int) value;
}

int readIntegerSetting (platform::Folders& folders, int defaultValue, const juce::String& fileName)
{
    const auto file = settingsFile (folders, fileName);
    if (file == juce::File())
        return defaultValue;
    const auto contents = platform::readOwnPlainFile (file.getFullPathName().toStdString(), largestIntegerFileBytes);
    if (! contents)
        return defaultValue;

    const auto text = juce::String::fromUTF8 (contents->data(), (int) contents->size()).trim();
    if (text.isEmpty() || ! text.containsOnly ("0123456789"))
        return defaultValue;
    return parseSaturatedDigits (text);
}
} // namespace settings
