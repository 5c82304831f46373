/*
 * Lets the page keep its loop and sync settings as properties of the processor's saved state, and
 * passes preview controls straight to the processor. Each setter checks its argument count first
 * and otherwise writes all of its keys in one go. Each getter reads them back with fallbacks, so a
 * missing or non-finite number reports as -1 for loop points and 0 for the sync offset. The loop
 * pair works like the loop natives, with the keys written as plain names; registration adds all
 * six natives.
 */
#include "plugin/editor/LoopSyncPreviewNatives.h"

#include "plugin/editor/AtOnceNatives.h"
#include "plugin/editor/NativeAnswers.h"
#include "plugin/processor/DuoflectProcessor.h"

#include <cmath>

namespace natives
{
namespace
{
constexpr double noLoopPoint = -1.0;

// A position the page sent: a number that is not finite becomes `fallback`.
double finiteOr (const juce::var& value, double fallback)
{
    const auto number = (double) value;
    return std::isfinite (number) ? number : fallback;
}

// Section points are kept as the page sent them (text included), unless they
// read as a number that is not finite.
juce::var sectionPoint (const juce::var& sent)
{
    // The check reads the value as a double yet stores the original var, so a number sent as text
    // stays text; NaN or infinity becomes -1.
    return std::isfinite ((double) sent) ? sent : juce::var (noLoopPoint);
}

double numberProperty (DuoflectProcessor& processor, const char* name, double fallback)
{
    return finiteOr (processor.getStateProperty (name, fallback), fallback);
}
} // namespace

juce::var getLoopState (DuoflectProcessor& processor)
{
    // Read first so the section points can fall back to them when none were stored.
    const auto in = numberProperty (processor, "loopIn", noLoopPoint);
    const auto out = numberProperty (processor, "loopOut", noLoopPoint);
    return makeObject ({ { "enabled", (bool) processor.getStateProperty ("loopEnabled", false) },
                         { "wholeTrack", (bool) processor.getStateProperty ("loopWholeTrack", false) },
                         { "sectionInSeconds", numberProperty (processor, "loopSectionIn", in) },
                         { "sectionOutSeconds", numberProperty (processor, "loopSectionOut", out) },
                         { "inSeconds", in },
                         { "outSeconds", out },
                         { "trackKey", processor.getStateProperty ("loopTrackKey", juce::String()).toString() } });
}

juce::var setLoopState (DuoflectProcessor& processor, const juce::Array<juce::var>& args)
{
    if (args.size() < 4)
        return {};
    processor.setStateProperty ("loopEnabled", (bool) args[0]);
    processor.setStateProperty ("loopIn", finiteOr (args[1], noLoopPoint));
    processor.setStateProperty ("loopOut", finiteOr (args[2], noLoopPoint));
    processor.setStateProperty ("loopTrackKey", args[3].toString());
    // The length test keeps the flag false when only four arguments arrive.
    processor.setStateProperty ("loopWholeTrack", args.size() > 4 && (bool) args[4]);
    // Without a sixth or seventh argument the section copies the loop's in or out point: (true, 2,
    // 8, key) stores a section of 2 to 8.
    processor.setStateProperty ("loopSectionIn", sectionPoint (args.size() > 5 ? args[5] : args[1]));
    processor.setStateProperty ("loopSectionOut", sectionPoint (args.size() > 6 ? args[6] : args[2]));
    return {};
}

juce::var getSyncState (DuoflectProcessor& processor)
{
    // Reports only enabled, seconds and track key; the source and duration that setSyncState
    // stores are not read back here.
    return makeObject ({ { "enabled", (bool) processor.getStateProperty ("syncEnabled", false) },
                         { "seconds", numberProperty (processor, "syncSeconds", 0.0) },
                         { "trackKey", processor.getStateProperty ("syncTrackKey", juce::String()).toString() } });
}

juce::var setSyncState (DuoflectProcessor& processor, const juce::Array<juce::var>& args)
{
    if (args.size() < 5)
        return {};
    // A negative, NaN or infinite offset gives 0 (std::max would keep a NaN).
    const auto seconds = finiteOr (args[1], 0.0);
    processor.setStateProperty ("syncEnabled", (bool) args[0]);
    // Worked through: -3 stores 0, NaN stores 0 by way of finiteOr, and 1.5 stores 1.5.
    processor.setStateProperty ("syncSeconds", seconds > 0.0 ? seconds : 0.0);
    processor.setStateProperty ("syncTrackKey", args[2].toString());
    processor.setStateProperty ("syncSource", args[3].toString());
    // Unlike the offset, the duration is not clamped, so a negative finite value is stored as
    // sent.
    processor.setStateProperty ("syncDuration", finiteOr (args[4], 0.0));
    return {};
}

juce::var getPreviewState (DuoflectProcessor& processor)
{
    return processor.getPreviewStatus();
}

juce::var setPreviewControl (DuoflectProcessor& processor, const juce::Array<juce::var>& args)
{
    if (args.size() != 2)
        return {};
    // The value goes on as the var the page sent, unconverted, and the answer is whatever the
    // processor returns.
    return processor.setPreviewControl (args[0].toString(), args[1]);
}
} // namespace natives

void addLoopSyncPreviewNatives (NativeRegistry& registry)
{
    natives::addAtOnce (registry, "getPreviewState", natives::getPreviewState);
    natives::addAtOnce (registry, "setPreviewControl", natives::setPreviewControl);
    natives::addAtOnce (registry, "getSyncState", natives::getSyncState);
    natives::addAtOnce (registry, "setSyncState", natives::setSyncState);
    natives::addAtOnce (registry, "getLoopState", natives::getLoopState);
    natives::addAtOnce (registry, "setLoopState", natives::setLoopState);
}
