#include "plugin/editor/SettingsFiles.h"

#include "plugin/processor/SettingsFolder.h"

#include <filesystem>

namespace settings
{
namespace fs = std::filesystem;

juce::File settingsFolder (platform::Folders& folders)
{
    const auto anyFile = settingsFile (folders, "x");
    return anyFile == juce::File() ? juce::File() : anyFile.getParentDirectory();
}

// The settings folder and its files are the user's own.
bool ensurePrivateFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    if (! folder.createDirectory())
        return false;
    std::error_code ignored;
    fs::permissions (folder.getFullPathName().toStdString(), fs::perms::owner_all, fs::perm_options::replace, ignored);
    return true;
}

namespace
{
bool writeContent (const juce::File& file, const juce::String& content, WriteKind kind)
{
    if (kind == WriteKind::text)
    {
        if (! file.appendText (content, false, false, nullptr))
            return false;
    }
    else
    {
        juce::FileOutputStream stream (file, 16384);
        if (! stream.openedOk())
            return false;
        const auto bytes = content.toUTF8();
        if (! stream.write (bytes.getAddress(), bytes.sizeInBytes() - 1))
            return false;
        stream.flush();
        if (stream.getStatus().failed())
            return false;
    }
    std::error_code error;
    fs::permissions (file.getFullPathName().toStdString(), fs::perms::owner_read | fs::perms::owner_write,
                     fs::perm_options::replace, error);
    return ! error;
}
} // namespace

bool replaceFileWhole (const juce::File& target, const juce::String& content, WriteKind kind)
{
    if (target == juce::File() || target.isDirectory() || ! ensurePrivateFolder (target.getParentDirectory()))
        return false;
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    if (! writeContent (temporary.getFile(), content, kind))
        return false;
    return temporary.overwriteTargetFileWithTemporary();
}

std::optional<juce::String> readSettingsFile (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile())
        return std::nullopt;
    return file.loadFileAsString();
}

void writeIntegerSetting (platform::Folders& folders, int value, const juce::String& fileName)
{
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
