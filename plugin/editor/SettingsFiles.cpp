/*
 * Thin wrappers that put the editor's settings files on the platform's private-file calls. Each
 * path is first checked against the empty File, folders are created before any write, and reads
 * are bounded in bytes before the content is decoded as UTF-8.
 */
#include "plugin/editor/SettingsFiles.h"

#include "platform/PrivateFiles.h"
#include "plugin/processor/SettingsFolder.h"

namespace settings
{
juce::File settingsFolder (platform::Folders& folders)
{
    // The folder is derived from the path settingsFile gives for a placeholder name, so it always
    // matches where the named files go.
    const auto anyFile = settingsFile (folders, "x");
    return anyFile == juce::File() ? juce::File() : anyFile.getParentDirectory();
}

// The settings folder and its files are the user's own.
bool ensurePrivateFolder (const juce::File& folder)
{
    return folder != juce::File() && platform::createPrivateFolder (folder.getFullPathName().toStdString());
}

bool replaceFileWhole (const juce::File& target, const juce::String& content)
{
    // An empty target fails before anything is created, and the write needs its folder to exist
    // first.
    if (target == juce::File() || ! ensurePrivateFolder (target.getParentDirectory()))
        return false;
    return platform::replacePrivateFile (target.getFullPathName().toStdString(), content.toStdString());
}

std::optional<juce::String> readSettingsFile (const juce::File& file, std::size_t limitBytes)
{
    if (file == juce::File())
        return std::nullopt;
    const auto contents = platform::readOwnPlainFile (file.getFullPathName().toStdString(), limitBytes);
    if (! contents)
        return std::nullopt;
    return juce::String::fromUTF8 (contents->data(), (int) contents->size());
}

void writeIntegerSetting (platform::Folders& folders, int value, const juce::String& fileName)
{
    // The result is dropped, so a failed write leaves the old value with no report.
    replaceFileWhole (settingsFile (folders, fileName), juce::String (value));
}

juce::File recentsFile (platform::Folders& folders)
{
    return settingsFile (folders, "recents.json");
}

void writeRecentsFile (platform::Folders& folders, const juce::String& text)
{
    replaceFileWhole (recentsFile (folders), text);
}
} // namespace settings
