/*
 * Serves the page's pass-through setting. An optional command flips one of two process-wide
 * switches and writes that switch's settings file, then the current state comes back as one
 * object. The switches are settings flags reached through the platform folders, while the live
 * status comes from the processor's pass-through ring.
 */
#include "plugin/editor/PassThroughNatives.h"

#include "plugin/editor/AtOnceNatives.h"
#include "plugin/editor/NativeAnswers.h"
#include "plugin/editor/SettingsFiles.h"
#include "plugin/processor/PassThroughFlags.h"

namespace natives
{
namespace
{
// The flag changes first; a file that cannot be written only loses the
// choice for later host processes.
void setSwitch (platform::Folders& folders, bool& flag, bool on, const char* fileName)
{
    flag = on;
    settings::writeIntegerSetting (folders, on ? 1 : 0, fileName);
}
} // namespace

juce::var passThrough (DuoflectProcessor& processor, const juce::Array<juce::var>& args)
{
    auto& platform = processor.getEnvironment().platform();
    auto& folders = platform.folders();
    // With fewer than two arguments, or with a command other than "keep" or "set", the call only
    // reads the state.
    if (args.size() >= 2)
    {
        const auto command = args[0].toString();
        const auto on = (bool) args[1];
        if (command == "keep")
        {
            setSwitch (folders, settings::keepPlayingFlag (folders), on, settings::keepPlayingFileName);
        }
        else if (command == "set")
        {
            setSwitch (folders, settings::passThroughEnabledFlag (folders), on, settings::passThroughFileName);
            // Only "set" reaches the audio ring; "keep" changes the saved switch alone.
            processor.passThroughRing.setEnabled (on);
        }
    }

    // The flags are read back after any change, so the answer reflects the command just applied.
    const auto status = processor.passThroughRing.getStatus();
    return makeObject ({ { "enabled", settings::passThroughEnabledFlag (folders) },
                         { "keepPlaying", settings::keepPlayingFlag (folders) },
                         { "keepPlayingLive", processor.referenceKeptOnA.load() },
                         { "platform", true },
                         { "helperSeen", status.helperSeen },
                         { "supported", status.supported },
                         { "permitted", status.permitted },
                         { "playing", status.playing },
                         { "sourceKnown", status.sourceKnown },
                         { "sourceFound", status.sourceFound },
                         { "system", juce::String (platform.systemName()) } });
}
} // namespace natives

void addPassThroughNatives (NativeRegistry& registry)
{
    natives::addAtOnce (registry, "passThrough", natives::passThrough);
}
