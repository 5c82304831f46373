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
    values.integratedLufs = loadGuarded (section.integratedLufs);
    values.shortTermLufs = loadGuarded (section.shortTermLufs);
    values.momentaryLufs = loadGuarded (section.momentaryLufs);
    values.packetPeak = loadGuarded (section.packetPeak);
    values.maxPeak = loadGuarded (section.maxPeak);
    values.peakHoldDb = loadGuarded (section.peakHoldDb);
    values.appliedGainDb = loadGuarded (section.appliedGainDb);
    for (int band = 0; band < spectrumBandCount; ++band)
        values.spectrumDb[band] = loadGuarded (section.spectrumDb[band]);
    values.packetCount = loadGuarded (section.packetCount);
    return values;
}
} // namespace

void storeDisplayFields (ReferenceMeterSection& section, const DisplayValues& values)
{
    storeGuarded (section.integratedLufs, values.integratedLufs);
    storeGuarded (section.shortTermLufs, values.shortTermLufs);
    storeGuarded (section.momentaryLufs, values.momentaryLufs);
    storeGuarded (section.packetPeak, values.packetPeak);
    storeGuarded (section.maxPeak, values.maxPeak);
    storeGuarded (section.peakHoldDb, values.peakHoldDb);
    storeGuarded (section.appliedGainDb, values.appliedGainDb);
    for (int band = 0; band < spectrumBandCount; ++band)
        storeGuarded (section.spectrumDb[band], values.spectrumDb[band]);
    storeGuarded (section.packetCount, values.packetCount);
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
