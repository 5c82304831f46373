/*
 * Reads each switch once from its settings file into a function-local static and returns a
 * reference that callers write through.
 */
#include "plugin/processor/PassThroughFlags.h"

#include "plugin/processor/SettingsFolder.h"

namespace settings
{
bool readSwitchSetting (platform::Folders& folders, const juce::String& fileName)
{
    return readIntegerSetting (folders, 0, fileName) == 1;
}

bool& passThroughEnabledFlag (platform::Folders& folders)
{
    // Initialised on the first call only; the folders of later calls are not used.
    static bool flag = readSwitchSetting (folders, passThroughFileName);
    return flag;
}

bool& keepPlayingFlag (platform::Folders& folders)
{
    static bool flag = readSwitchSetting (folders, keepPlayingFileName);
    return flag;
}
} // namespace settings
