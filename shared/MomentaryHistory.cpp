#include "shared/MomentaryHistory.h"

#include "shared/PublishedValues.h"
#include "shared/SharedField.h"

#include <algorithm>
#include <cmath>

namespace shared
{
namespace
{
constexpr uint64_t slotCount = momentaryHistorySlots;

MomentaryHistoryEntry& slotOf (MomentaryHistory history, uint64_t sequence)
{
    return history.slots[sequence % slotCount];
}

// The oldest sequence worth reading: not before the last restart, and no more
// than one ring's worth behind the newest.
uint64_t firstReadable (uint64_t resetMarker, uint64_t newest)
{
    const uint64_t oldestInRing = newest > slotCount ? newest - (slotCount - 1) : 1;
    return std::max (resetMarker, oldestInRing);
}

// The entry's values when its slot held `sequence` before and after the copy
// and both are finite.
bool readEntry (MomentaryHistory history, uint64_t sequence, MomentaryHistoryPoint& point)
{
    auto& slot = slotOf (history, sequence);
    if (loadShared (slot.sequence, std::memory_order_seq_cst) != sequence)
        return false;
    point.endTimeMs = loadShared (slot.endTimeMs, std::memory_order_seq_cst);
    point.meanSquare = loadShared (slot.meanSquare, std::memory_order_seq_cst);
    return loadShared (slot.sequence, std::memory_order_seq_cst) == sequence && std::isfinite (point.endTimeMs)
           && std::isfinite (point.meanSquare);
}
} // namespace

MomentaryHistory historyOf (ReferenceMeterSection& section)
{
    return { section.momentaryHistory, &section.historyWriteIndex, &section.historyResetMarker };
}

void appendHistoryEntry (MomentaryHistory history, double endTimeMs, double meanSquare)
{
    const uint64_t sequence = loadShared (*history.writeIndex, std::memory_order_seq_cst) + 1;
    auto& slot = slotOf (history, sequence);
    exchangeShared (slot.sequence, 0);
    exchangeShared (slot.endTimeMs, endTimeMs);
    exchangeShared (slot.meanSquare, publishable (meanSquare, 0.0, largestPublishedMeanSquare));
    exchangeShared (slot.sequence, sequence);
    exchangeShared (*history.writeIndex, sequence);
}

void restartHistory (MomentaryHistory history)
{
    exchangeShared (*history.resetMarker, loadShared (*history.writeIndex, std::memory_order_seq_cst) + 1);
}

std::size_t readHistory (MomentaryHistory history, std::span<MomentaryHistoryPoint, momentaryHistorySlots> out)
{
    return detail::readHistory (history, out, nullptr);
}

std::size_t detail::readHistory (MomentaryHistory history, std::span<MomentaryHistoryPoint, momentaryHistorySlots> out,
                                 void (*afterEntries) (MomentaryHistory))
{
    const uint64_t marker = loadShared (*history.resetMarker, std::memory_order_seq_cst);
    const uint64_t newest = loadShared (*history.writeIndex, std::memory_order_seq_cst);

    // Both indexes come from another process: every bound below holds for any
    // values (at most slotCount iterations, no step past `newest`).
    std::size_t count = 0;
    for (uint64_t sequence = firstReadable (marker, newest); sequence <= newest; ++sequence)
    {
        if (readEntry (history, sequence, out[count]))
            ++count;
        if (sequence == newest)
            break;
    }

    if (afterEntries != nullptr)
        afterEntries (history);
    if (loadShared (*history.resetMarker, std::memory_order_seq_cst) != marker)
        return 0;
    return count;
}
} // namespace shared
