#pragma once

#include "platform/Folders.h"

#include <juce_core/juce_core.h>

// The per-user settings folder (%APPDATA%\Duoflect) and its integer files.
namespace settings
{
// The file of that name in the settings folder; the folder is not created.
// An empty File when the system names no roaming application-data folder.
juce::File settingsFile (platform::Folders& folders, const juce::String& fileName);

// The decimal integer stored in the settings file, or `defaultValue` when the
// file is missing, is no plain file of this user's (a folder, a pipe, a
// device), is longer than a few dozen bytes, or holds anything but digits
// with blanks around them. Values beyond the 32-bit range read as its maximum.
int readIntegerSetting (platform::Folders& folders, int defaultValue, const juce::String& fileName);

// The number a text of decimal digits names, saturated to the 32-bit range.
int parseSaturatedDigits (const juce::String& digits);
} // namespace settings
