/*
 * Serves the page's loudness centre: each call first applies an optional command to side A's
 * measurement block and, when the helper's shared section exists, to side B's, then reports both
 * blocks. A reset bumps a block's resetCounter, and a readout counts as valid only while
 * resetCounter equals resetEcho, so values show placeholders until the two match again. The
 * auto-match natives hand the page both sides' momentary histories, and applyGainMatch sets the
 * gainDb parameter from the page's result, clamped to that parameter's range.
 */
#include "plugin/editor/LoudnessCentreNatives.h"

#include "plugin/editor/AtOnceNatives.h"
#include "plugin/editor/NativeAnswers.h"
#include "plugin/processor/DuoflectProcessor.h"
#include "shared/ElapsedTime.h"
#include "shared/SharedField.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace natives
{
namespace
{
// The page's target is clamped into this span, both ends included.
constexpr float minTargetLufs = -36.0f;
constexpr float maxTargetLufs = -5.0f;
// A running side counts as active only while its block was updated less than this many
// milliseconds before now.
constexpr int64_t liveForMs = 700;
// applyGainMatch flags its answer as clipped when the clamp moved the value by more than this many
// dB.
constexpr double clippedAboveDb = 0.05;

// The counter bump marks the readout invalid until resetEcho matches it again; running is then set
// to 1, so a reset also restarts a paused side.
void restart (shared::MeasurementBlock& block)
{
    shared::lockedIncrement (block.resetCounter);
    shared::exchangeShared (block.running, uint8_t { 1 });
}

void setRunning (shared::MeasurementBlock& block, bool running)
{
    shared::exchangeShared (block.running, uint8_t { running });
}

// Changing the target also bumps resetCounter, so the block's readout goes invalid just as it does
// after a reset.
void setTarget (shared::MeasurementBlock& block, float target)
{
    shared::exchangeShared (block.target, target);
    shared::lockedIncrement (block.resetCounter);
}

// Text is parsed as a number; only a result that is not finite is refused.
std::optional<float> targetFrom (const juce::var& value)
{
    const auto wanted = (double) value;
    if (! std::isfinite (wanted))
        return std::nullopt;
    // Worked: -50 gives -36, -14 stays -14, 0 gives -5; the clamp runs on the double, before the
    // float conversion.
    return (float) (wanted < minTargetLufs ? minTargetLufs : std::min (wanted, (double) maxTargetLufs));
}

void applyCommand (DuoflectProcessor& processor, const juce::Array<juce::var>& args)
{
    const auto command = textArgument (args, 0);
    const auto side = textArgument (args, 2);
    auto& a = processor.aMeasurement;
    auto* section = processor.helperLink.section;

    if (command == "reset")
    {
        // A side of "b" skips A and a side of "a" skips B; any other side, an empty or missing one
        // included, acts on both.
        if (side != "b")
            restart (a);
        // B also gets an integrated reset request in the shared section beside its own block's
        // restart; with no section only A is reset.
        if (side != "a" && section != nullptr)
        {
            shared::lockedIncrement (section->integratedResetRequest);
            restart (section->measurement);
        }
    }
    else if (command == "running" && args.size() >= 2)
    {
        const auto running = (bool) args[1];
        if (side != "b")
            setRunning (a, running);
        if (side != "a" && section != nullptr)
            setRunning (section->measurement, running);
    }
    else if (command == "target" && args.size() >= 2)
    {
        // The target ignores the side argument and goes to both blocks; a non-finite value changes
        // nothing.
        if (const auto target = targetFrom (args[1]))
        {
            setTarget (a, *target);
            if (section != nullptr)
                setTarget (section->measurement, *target);
        }
    }
}

juce::var historyToJsonArray (const std::vector<shared::MomentaryHistoryPoint>& points)
{
    juce::Array<juce::var> array;
    array.ensureStorageAllocated ((int) points.size());
    for (const auto& point : points)
        array.add (juce::Array<juce::var> { point.endTimeMs, point.meanSquare });
    return array;
}

juce::var gainMatchRefused (const char* reason)
{
    return makeObject ({ { "ok", false }, { "reason", reason } });
}

bool isNumber (const juce::var& value)
{
    // Only numeric vars pass: a bool or a numeric string is refused, though the later cast to
    // double would accept it.
    return value.isDouble() || value.isInt() || value.isInt64();
}
} // namespace

juce::var buildLoudnessCentreJson (shared::MeasurementBlock& block, bool selected, int64_t nowMs)
{
    using shared::loadShared;
    // A pending reset (counter ahead of its echo) makes every valid-gated field show its fallback,
    // e.g. integrated -100 and counts 0.
    const auto valid = loadShared (block.resetCounter) == loadShared (block.resetEcho);
    const auto running = loadShared (block.running) != 0;
    // Worked: valid, selected and measuring, but last updated 800 ms ago, gives active false,
    // since 800 is not below 700.
    const auto active = valid && selected && loadShared (block.measuring) != 0
                        && shared::elapsedMs (nowMs, loadShared (block.updatedMs)) < liveForMs;
    // A stopped but valid block stays live so its frozen short-term, momentary and true-peak
    // values still show; a running block that is not active shows -100 for them.
    const auto live = active || (valid && ! running);

    const auto validOr = [valid] (float& field, double fallback) { return valid ? (double) loadShared (field) : fallback; };
    const auto liveOr = [live] (float& field) { return live ? (double) loadShared (field) : -100.0; };
    const auto count = [valid] (uint32_t& field) {
        // The unsigned count is capped before the int cast: 3000000000 reports as 2147483647.
        return valid ? (int) std::min (loadShared (field), (uint32_t) std::numeric_limits<int>::max()) : 0;
    };

    return makeObject ({ { "active", active },
                         { "running", running },
                         { "integrated", validOr (block.integrated, -100.0) },
                         { "shortTerm", liveOr (block.shortTerm) },
                         { "momentary", liveOr (block.momentary) },
                         { "range", validOr (block.range, 0.0) },
                         { "rangeReady", valid && loadShared (block.rangeReady) != 0 },
                         { "truePeak", liveOr (block.truePeak) },
                         { "peakMax", validOr (block.peakMax, -100.0) },
                         { "sampleMax", validOr (block.sampleMax, -100.0) },
                         { "seconds", validOr (block.seconds, 0.0) },
                         { "unders", count (block.unders) },
                         { "overs", count (block.overs) },
                         { "clips", count (block.clips) } });
}

juce::var loudnessCentre (DuoflectProcessor& processor, const juce::Array<juce::var>& args)
{
    // The command runs before the readout, so a reset in this call already shows as invalid fields
    // in the same answer.
    applyCommand (processor, args);

    auto& a = processor.aMeasurement;
    auto* section = processor.helperLink.section;
    const auto now = processor.getEnvironment().platform().clock().wallMillis();

    auto answer = juce::DynamicObject::Ptr (new juce::DynamicObject());
    answer->setProperty ("a", buildLoudnessCentreJson (a, true, now));
    if (section != nullptr)
    {
        // B's readout counts as selected when B is the side heard or when the reference is kept on
        // A.
        const auto bHeard = processor.isBSelected() || processor.referenceKeptOnA.load();
        answer->setProperty ("b", buildLoudnessCentreJson (section->measurement, bHeard, now));
    }
    // The top-level running and target come from A's block only; setTarget writes the same target
    // to both blocks.
    answer->setProperty ("running", shared::loadShared (a.running) != 0);
    answer->setProperty ("target", (double) shared::loadShared (a.target));
    answer->setProperty ("captureStatus", (int) processor.helperLink.readMeterSectionStatus().helperStatus);
    return juce::var (answer.get());
}

std::vector<shared::MomentaryHistoryPoint> readMomentaryHistory (shared::MomentaryHistory history)
{
    std::vector<shared::MomentaryHistoryPoint> points (shared::momentaryHistorySlots);
    // The vector is sized to the full slot count for the fixed-extent span, then cut to the number
    // of entries readHistory reports.
    const auto count = shared::readHistory (history, std::span<shared::MomentaryHistoryPoint, shared::momentaryHistorySlots> (points));
    points.resize (count);
    return points;
}

juce::var getAutoMatchMeasurements (DuoflectProcessor& processor)
{
    auto& link = processor.helperLink;
    const auto a = readMomentaryHistory (processor.aHistory);
    std::vector<shared::MomentaryHistoryPoint> b;
    // B's history stays empty unless the section exists and the helper is alive.
    if (link.section != nullptr && link.isHelperAlive())
        b = readMomentaryHistory (shared::historyOf (*link.section));
    const auto snapshot = link.readMeterSectionStatus();

    return makeObject ({ { "a", historyToJsonArray (a) },
                         { "b", historyToJsonArray (b) },
                         { "captureAvailable", snapshot.helperAlive },
                         { "captureStatus", (int) snapshot.helperStatus },
                         { "now", processor.getEnvironment().platform().clock().preciseFractionalMs() } });
}

juce::var applyGainMatch (DuoflectProcessor& processor, const juce::Array<juce::var>& args)
{
    // Whole numbers count too: the page's JSON gives 3 dB as an integer.
    if (args.isEmpty() || ! isNumber (args[0]))
        return gainMatchRefused ("No value");
    const auto wanted = (double) args[0];
    // A numeric var can still hold NaN or infinity; those are refused with the same reason.
    if (! std::isfinite (wanted))
        return gainMatchRefused ("No value");

    // A missing gainDb parameter is refused rather than written.
    auto* gain = processor.parameters.getParameter ("gainDb");
    if (gain == nullptr)
        return gainMatchRefused ("Gain unavailable");

    // Clamped while still a double: a huge value never meets a float conversion.
    const auto& range = gain->getNormalisableRange();
    const auto applied = (float) (wanted < range.start ? (double) range.start : std::min (wanted, (double) range.end));
    // Worked with a parameter range of -12 to 12 dB: wanted 15 stores 12 and reports clipped,
    // while wanted 3.02 stores 3.02 and does not; the host receives the normalised value.
    gain->setValueNotifyingHost (range.convertTo0to1 (applied));

    return makeObject ({ { "ok", true },
                         { "gainDb", (double) applied },
                         { "clipped", std::abs (wanted - applied) > clippedAboveDb } });
}
} // namespace natives

void addLoudnessCentreNatives (NativeRegistry& registry)
{
    natives::addAtOnce (registry, "loudnessCentre", natives::loudnessCentre);
    natives::addAtOnce (registry, "getAutoMatchMeasurements", natives::getAutoMatchMeasurements);
    natives::addAtOnce (registry, "applyGainMatch", natives::applyGainMatch);
}
