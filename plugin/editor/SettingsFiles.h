#pragma once

#include "platform/Folders.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

// The editor's files in the settings folder. Every write replaces the file
// whole through a hidden temporary sibling, so a reader sees the old or the
// new content, never a part.
namespace settings
{
// The settings folder; an empty File when the system names no roaming folder.
juce::File settingsFolder (platform::Folders& folders);

// Creates the folder (private to the user) unless it exists; false when it cannot.
bool ensurePrivateFolder (const juce::File& folder);

// Writes the UTF-8 bytes of `content` (no byte-order mark, no line-end
// conversion) in place of the file: true only when every byte reached the
// disk. On any failure the old file stays as it was.
bool replaceFileWhole (const juce::File& target, const juce::String& content);

// The file's whole text, or nothing when it is missing, is no plain file of
// the user's own (a folder, a pipe, a device) or is longer than `limitBytes`.
std::optional<juce::String> readSettingsFile (const juce::File& file, std::size_t limitBytes);

// The most UTF-8 bytes a text of that many characters can take.
constexpr std::size_t utf8BytesFor (int characters)
{
    return static_cast<std::size_t> (characters) * 4;
}

void writeIntegerSetting (platform::Folders& folders, int value, const juce::String& fileName);

juce::File recentsFile (platform::Folders& folders);
void writeRecentsFile (platform::Folders& folders, const juce::String& text);
} // namespace settings
