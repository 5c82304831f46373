#pragma once

#include "shared/ReferenceMeterSection.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace shared
{
// A ring of 400 ms mean squares with its two indexes. B's lives in the
// reference-meter section; the processor keeps one of the same shape for A.
struct MomentaryHistory
{
    MomentaryHistoryEntry* slots = nullptr; // momentaryHistorySlots entries
    uint64_t* writeIndex = nullptr;
    uint64_t* resetMarker = nullptr;
};

MomentaryHistory historyOf (ReferenceMeterSection& section);

struct MomentaryHistoryPoint
{
    double endTimeMs;
    double meanSquare;
};

// Writer side: one new entry, each field an atomic exchange in the fixed order.
void appendHistoryEntry (MomentaryHistory history, double endTimeMs, double meanSquare);
// Writer side: marks a restart; nothing else is written.
void restartHistory (MomentaryHistory history);
// Reader side: the consistent entries, oldest first, at most momentaryHistorySlots;
// returns how many were written to `out` (0 when a restart overlapped the read).
std::size_t readHistory (MomentaryHistory history, std::span<MomentaryHistoryPoint, momentaryHistorySlots> out);

namespace detail
{
// readHistory with a call between reading the entries and checking the marker
// again, where tests make a restart overlap the read.
std::size_t readHistory (MomentaryHistory history, std::span<MomentaryHistoryPoint, momentaryHistorySlots> out,
                         void (*afterEntries) (MomentaryHistory));
} // namespace detail
} // namespace shared
