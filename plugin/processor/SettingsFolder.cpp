#include "plugin/processor/SettingsFolder.h"

#include <cstdint>
#include <limits>

namespace settings
{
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
        if (value >= limit)
            return (int) limit;
    }
    return (int) value;
}

int readIntegerSetting (platform::Folders& folders, int defaultValue, const juce::String& fileName)
{
    const auto file = settingsFile (folders, fileName);
    if (file == juce::File() || ! file.existsAsFile())
        return defaultValue;

    const auto text = file.loadFileAsString().trim();
    if (text.isEmpty() || ! text.containsOnly ("0123456789"))
        return defaultValue;
    return parseSaturatedDigits (text);
}
} // namespace settings
