/*
 * Lets the page store and read its loop settings as properties of the processor's saved state,
 * under the statekeys names. setLoopState writes every key on each accepted call, filling the
 * optional whole-track flag with false and the section points with the loop's in and out points.
 * getLoopState reads them back, with -1 standing for a missing point and each section point
 * falling back to the matching loop point.
 */
#include "plugin/editor/LoopNatives.h"

#include "plugin/editor/AtOnceNatives.h"
#include "plugin/editor/NativeAnswers.h"
#include "plugin/processor/DuoflectProcessor.h"
#include "plugin/processor/StateKeys.h"

#include <cmath>

namespace natives
{
namespace
{
// Stored and reported wherever a loop point is missing or came in as a non-finite number.
constexpr double noLoopPoint = -1.0;

// Section points are kept as the page sent them (text included), unless they
// read as a number that is not finite.
juce::var sectionPoint (const juce::var& sent)
{
    // The check reads the value as a double but stores the original var, so a number sent as text
    // stays text; only a non-finite reading becomes -1.
    return std::isfinite ((double) sent) ? sent : juce::var (noLoopPoint);
}

double numberProperty (DuoflectProcessor& processor, const juce::Identifier& key, double fallback)
{
    return finiteOr (processor.getStateProperty (key, fallback), fallback);
}
} // namespace

juce::var getLoopState (DuoflectProcessor& processor)
{
    // Read first because they also serve as the fallbacks of the section points below: with loopIn
    // 2.5 and no loopSectionIn stored, sectionInSeconds is 2.5.
    const auto in = numberProperty (processor, statekeys::loopIn, noLoopPoint);
    const auto out = numberProperty (processor, statekeys::loopOut, noLoopPoint);
    return makeObject ({ { "enabled", (bool) processor.getStateProperty (statekeys::loopEnabled, false) },
                         { "wholeTrack", (bool) processor.getStateProperty (statekeys::loopWholeTrack, false) },
                         { "sectionInSeconds", numberProperty (processor, statekeys::loopSectionIn, in) },
                         { "sectionOutSeconds", numberProperty (processor, statekeys::loopSectionOut, out) },
                         { "inSeconds", in },
                         { "outSeconds", out },
                         { "trackKey", processor.getStateProperty (statekeys::loopTrackKey, juce::String()).toString() } });
}

juce::var setLoopState (DuoflectProcessor& processor, const juce::Array<juce::var>& args)
{
    if (args.size() < 4)
        return {};
    processor.setStateProperty (statekeys::loopEnabled, (bool) args[0]);
    processor.setStateProperty (statekeys::loopIn, finiteOr (args[1], noLoopPoint));
    processor.setStateProperty (statekeys::loopOut, finiteOr (args[2], noLoopPoint));
    processor.setStateProperty (statekeys::loopTrackKey, args[3].toString());
    // The length test keeps the flag false when only four arguments arrive.
    processor.setStateProperty (statekeys::loopWholeTrack, args.size() > 4 && (bool) args[4]);
    // With only four arguments the section points copy in and out, so (true, 2, 8, key) stores a
    // section of 2 to 8.
    processor.setStateProperty (statekeys::loopSectionIn, sectionPoint (args.size() > 5 ? args[5] : args[1]));
    processor.setStateProperty (statekeys::loopSectionOut, sectionPoint (args.size() > 6 ? args[6] : args[2]));
    return {};
}
} // namespace natives

void addLoopNatives (NativeRegistry& registry)
{
    natives::addAtOnce (registry, "getLoopState", natives::getLoopState);
    natives::addAtOnce (registry, "setLoopState", natives::setLoopState);
}
