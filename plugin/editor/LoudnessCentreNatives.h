#pragma once

#include "shared/MomentaryHistory.h"
#include "shared/ReferenceMeterSection.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

class DuoflectProcessor;

// The loudness centre of both sides, the momentary histories the page's
// auto-match compares, and setting A's gain to the match. Message thread;
// each answers at once.
namespace natives
{
// ("reset" | "running" | "target", value, side): the command first, then the
// state of both sides.
juce::var loudnessCentre (DuoflectProcessor& processor, const juce::Array<juce::var>& args);

// One side's loudness-centre readout. `selected`: the side is the one heard.
juce::var buildLoudnessCentreJson (shared::MeasurementBlock& block, bool selected, int64_t nowMs);

juce::var getAutoMatchMeasurements (DuoflectProcessor& processor);

// The ring's consistent entries, oldest first; empty when a restart overlapped the read.
std::vector<shared::MomentaryHistoryPoint> readMomentaryHistory (shared::MomentaryHistory history);

// (wantedDb): sets A's gain, clamped to the parameter's range.
juce::var applyGainMatch (DuoflectProcessor& processor, const juce::Array<juce::var>& args);
} // namespace natives
