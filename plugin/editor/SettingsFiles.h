#pragma once

#include "platform/Folders.h"

#include <juce_core/juce_core.h>

#include <optional>

// The editor's files in the settings folder. Every write replaces the file
// whole through a hidden temporary sibling, so a reader sees the old or the
// new content, never a part.
namespace settings
{
enum class WriteKind
{
    text,  // the text as it is, no byte-order mark, no line-end conversion
    stream // UTF-8 through a buffered file stream
};

// The settings folder; an empty File when the system names no roaming folder.
juce::File settingsFolder (platform::Folders& folders);

// Creates the folder (private to the user) unless it exists; false when it cannot.
bool ensurePrivateFolder (const juce::File& folder);

bool replaceFileWhole (const juce::File& target, const juce::String& content, WriteKind kind = WriteKind::text);

// The file's whole text, or nothing when it is missing or is a folder.
std::optional<juce::String> readSettingsFile (const juce::File& file);

void writeIntegerSetting (platform::Folders& folders, int value, const juce::String& fileName);

juce::File recentsFile (platform::Folders& folders);
void writeRecentsFile (platform::Folders& folders, const juce::String& text);
} // namespace settings
