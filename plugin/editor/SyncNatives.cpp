/*
 * Reads and writes the sync point as processor state properties under the statekeys names. Both
 * calls are registered to answer at once with their return value.
 */
#include "plugin/editor/SyncNatives.h"

#include "plugin/editor/AtOnceNatives.h"
#include "plugin/editor/NativeAnswers.h"
#include "plugin/processor/DuoflectProcessor.h"
#include "plugin/processor/StateKeys.h"

namespace natives
{
juce::var getSyncState (DuoflectProcessor& processor)
{
    // A stored offset that is not finite reads back as 0.
    return makeObject ({ { "enabled", (bool) processor.getStateProperty (statekeys::syncEnabled, false) },
                         { "seconds", finiteOr (processor.getStateProperty (statekeys::syncSeconds, 0.0), 0.0) },
                         { "trackKey", processor.getStateProperty (statekeys::syncTrackKey, juce::String()).toString() } });
}

juce::var setSyncState (DuoflectProcessor& processor, const juce::Array<juce::var>& args)
{
    // A short argument list changes nothing; extra arguments are ignored.
    if (args.size() < 5)
        return {};
    // A negative, NaN or infinite offset gives 0 (std::max would keep a NaN).
    const auto seconds = finiteOr (args[1], 0.0);
    processor.setStateProperty (statekeys::syncEnabled, (bool) args[0]);
    processor.setStateProperty (statekeys::syncSeconds, seconds > 0.0 ? seconds : 0.0);
    processor.setStateProperty (statekeys::syncTrackKey, args[2].toString());
    processor.setStateProperty (statekeys::syncSource, args[3].toString());
    // The duration is only made finite, not clamped, so a negative value is kept.
    processor.setStateProperty (statekeys::syncDuration, finiteOr (args[4], 0.0));
    return {};
}
} // namespace natives

void addSyncNatives (NativeRegistry& registry)
{
    natives::addAtOnce (registry, "getSyncState", natives::getSyncState);
    natives::addAtOnce (registry, "setSyncState", natives::setSyncState);
}
