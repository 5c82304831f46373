#pragma once

#include "platform/Clock.h"
#include "platform/Folders.h"

#include <juce_core/juce_core.h>

// The plug-in's support log, "duoflect-support.log" in the temporary folder:
// one line per call, the file emptied once it has grown past 128 KiB.
namespace supportlog
{
inline constexpr const char* fileName = "duoflect-support.log";
inline constexpr juce::int64 restartAboveBytes = 131072;
inline constexpr int maxMessageCharacters = 400;

// Local time with milliseconds and UTC offset, two spaces, the message with
// its line breaks turned into spaces and cut to 400 characters, and LF.
juce::String formatLine (juce::Time localTime, const juce::String& message);

// The log file, or an empty File when the system names no temporary folder.
juce::File logFile (platform::Folders& folders);

// Appends one line; every failure loses the line silently.
void writeSupportLog (platform::Folders& folders, platform::Clock& clock, const juce::String& message);
} // namespace supportlog
