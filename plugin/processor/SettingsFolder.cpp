#include "plugin/processor/SettingsFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace settings
{
namespace
{
// Longer than any integer file the editor writes, and far shorter than
// anything that could hold up the message thread.
constexpr std::size_t largestIntegerFileBytes = 64;

bool isShortOwnPlainFile (const struct stat& info, std::size_t limit)
{
    return S_ISREG (info.st_mode) && info.st_uid == ::geteuid() && info.st_size >= 0
           && (std::size_t) info.st_size <= limit;
}

// The whole text of a plain file of this user's of at most `limit` bytes;
// nothing for a pipe, a device (also behind a link), a folder or a longer
// file. Never blocks on the file and reads at most limit + 1 bytes.
std::optional<std::string> readShortOwnFile (const juce::File& file, std::size_t limit)
{
    const auto path = file.getFullPathName().toStdString();
    struct stat info {};
    if (::stat (path.c_str(), &info) != 0 || ! isShortOwnPlainFile (info, limit))
        return std::nullopt;

    const int descriptor = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    std::string text (limit + 1, '\0');
    ssize_t length = -1;
    if (::fstat (descriptor, &info) == 0 && isShortOwnPlainFile (info, limit))
        length = ::read (descriptor, text.data(), text.size());
    ::close (descriptor);
    if (length < 0 || (std::size_t) length > limit)
        return std::nullopt;
    text.resize ((std::size_t) length);
    return text;
}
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
    const auto contents = readShortOwnFile (file, largestIntegerFileBytes);
    if (! contents)
        return defaultValue;

    const auto text = juce::String::fromUTF8 (contents->data(), (int) contents->size()).trim();
    if (text.isEmpty() || ! text.containsOnly ("0123456789"))
        return defaultValue;
    return parseSaturatedDigits (text);
}
} // namespace settings
