#include "plugin/processor/SupportLog.h"

#include "platform/PrivateFiles.h"

#include <filesystem>
#include <system_error>

namespace supportlog
{
juce::String formatLine (juce::Time localTime, const juce::String& message)
{
    const auto cleaned = message.replaceCharacters ("\r\n", "  ").substring (0, maxMessageCharacters);
    // toISO8601 already ends in the UTC offset (or "Z").
    return localTime.toISO8601 (true) + "  " + cleaned + "\n";
}

juce::File logFile (platform::Folders& folders)
{
    const auto temp = folders.get (platform::KnownFolder::temp);
    if (! temp.has_value() || temp->empty())
        return {};
    return juce::File (juce::String (temp->string())).getChildFile (fileName);
}

void writeSupportLog (platform::Folders& folders, platform::Clock& clock, const juce::String& message)
{
    const auto file = logFile (folders);
    if (file == juce::File())
        return;

    // Created (or kept) private before anything is written; restarted in
    // place, since a replacement file would take the umask's rights.
    const std::filesystem::path path (file.getFullPathName().toStdString());
    if (! platform::createPrivateFile (path))
        return;
    if (file.getSize() > restartAboveBytes)
    {
        std::error_code ignored;
        std::filesystem::resize_file (path, 0, ignored);
    }

    const auto line = formatLine (juce::Time (clock.wallMillis()), message);
    juce::FileOutputStream stream (file, 16384);
    if (! stream.openedOk())
        return;
    stream.writeText (line, false, false, "\r\n");
}
} // namespace supportlog
