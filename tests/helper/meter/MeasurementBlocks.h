#pragma once

#include "shared/ReferenceMeterSection.h"

namespace meter::testing
{
// A measurement block as a fresh section holds it.
inline shared::MeasurementBlock initialMeasurementBlock()
{
    shared::MeasurementBlock block {};
    block.running = 1;
    block.playerPlaying = 1;
    block.target = -14.0f;
    block.integrated = block.shortTerm = block.momentary = -100.0f;
    block.truePeak = block.peakMax = block.sampleMax = -100.0f;
    return block;
}
} // namespace meter::testing
