#include "shared/DisplayPublish.h"

#include "shared/SequenceCounter.h"
#include "shared/SharedField.h"

namespace shared
{
namespace
{
constexpr int snapshotAttempts = 8;

DisplayValues loadDisplayFields (ReferenceMeterSection& section)
{
    DisplayValues values;
    values.integratedLufs = loadShared (section.integratedLufs);
    values.shortTermLufs = loadShared (section.shortTermLufs);
    values.momentaryLufs = loadShared (section.momentaryLufs);
    values.packetPeak = loadShared (section.packetPeak);
    values.maxPeak = loadShared (section.maxPeak);
    values.peakHoldDb = loadShared (section.peakHoldDb);
    values.appliedGainDb = loadShared (section.appliedGainDb);
    for (int band = 0; band < spectrumBandCount; ++band)
        values.spectrumDb[band] = loadShared (section.spectrumDb[band]);
    values.packetCount = loadShared (section.packetCount);
    return values;
}
} // namespace

void storeDisplayFields (ReferenceMeterSection& section, const DisplayValues& values)
{
    storeShared (section.integratedLufs, values.integratedLufs);
    storeShared (section.shortTermLufs, values.shortTermLufs);
    storeShared (section.momentaryLufs, values.momentaryLufs);
    storeShared (section.packetPeak, values.packetPeak);
    storeShared (section.maxPeak, values.maxPeak);
    storeShared (section.peakHoldDb, values.peakHoldDb);
    storeShared (section.appliedGainDb, values.appliedGainDb);
    for (int band = 0; band < spectrumBandCount; ++band)
        storeShared (section.spectrumDb[band], values.spectrumDb[band]);
    storeShared (section.packetCount, values.packetCount);
}

void publishDisplay (ReferenceMeterSection& section, const DisplayValues& values, int64_t heartbeatMs)
{
    const int32_t base = beginSequencedWrite (section.publishSequence);
    storeDisplayFields (section, values);
    endSequencedWrite (section.publishSequence, base);
    storeShared (section.helperHeartbeatMs, heartbeatMs);
}

SnapshotResult snapshotDisplay (ReferenceMeterSection& section, DisplayValues& last)
{
    if (loadShared (section.magic, std::memory_order_acquire) != referenceMeterMagic)
        return SnapshotResult::rejected;

    for (int attempt = 0; attempt < snapshotAttempts; ++attempt)
    {
        const auto before = beginSequencedRead (section.publishSequence);
        if (! before)
            continue;

        const DisplayValues copy = loadDisplayFields (section);
        if (sequenceUnchanged (section.publishSequence, *before))
        {
            last = copy;
            return SnapshotResult::accepted;
        }
    }
    return SnapshotResult::kept;
}
} // namespace shared
