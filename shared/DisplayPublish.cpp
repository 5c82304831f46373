/*
 * Moves the reference meter's display values between the helper and its clients through the shared
 * ReferenceMeterSection under a sequence counter. The helper's publishDisplay brings each value
 * into a publishable range, writes all of them between beginSequencedWrite and endSequencedWrite,
 * then stamps its heartbeat. A client's snapshotDisplay tries a sequenced read up to eight times
 * and, on a copy no write overlapped, replaces non-finite fields with the defaults of
 * DisplayValues. Fields are stored and loaded one at a time, so only the unchanged sequence makes
 * a copy one consistent set.
 */
#include "shared/DisplayPublish.h"

#include "shared/LoudnessFloor.h"
#include "shared/PublishedValues.h"
#include "shared/SequenceCounter.h"
#include "shared/SharedField.h"

namespace shared
{
namespace
{
// After eight overlapped or refused reads the snapshot gives up with kept, so a client never spins
// on a busy writer.
constexpr int snapshotAttempts = 8;
// Floors handed to publishableDb: peak hold and applied gain use -100 dB, spectrum bands -80 dB,
// and the loudness fields the shared loudnessFloorLufs.
constexpr float levelFloorDb = -100.0f;
constexpr float spectrumFloorDb = -80.0f;

DisplayValues publishableValues (const DisplayValues& values)
{
    // Starting from a copy carries packetCount through unchanged; only the listed float fields are
    // adjusted.
    DisplayValues sane = values;
    sane.integratedLufs = publishableDb (values.integratedLufs, loudnessFloorLufs);
    sane.shortTermLufs = publishableDb (values.shortTermLufs, loudnessFloorLufs);
    sane.momentaryLufs = publishableDb (values.momentaryLufs, loudnessFloorLufs);
    sane.packetPeak = publishableMagnitude (values.packetPeak);
    sane.maxPeak = publishableMagnitude (values.maxPeak);
    sane.peakHoldDb = publishableDb (values.peakHoldDb, levelFloorDb);
    sane.appliedGainDb = publishableDb (values.appliedGainDb, levelFloorDb);
    for (int band = 0; band < spectrumBandCount; ++band)
        sane.spectrumDb[band] = publishableDb (values.spectrumDb[band], spectrumFloorDb);
    return sane;
}

// What the peer wrote, with every non-finite field at the reader's default.
DisplayValues finiteValues (const DisplayValues& values)
{
    // A default-constructed DisplayValues supplies the value each field falls back to; packetCount
    // keeps what was read.
    const DisplayValues defaults;
    DisplayValues finite = values;
    finite.integratedLufs = finiteOr (values.integratedLufs, defaults.integratedLufs);
    finite.shortTermLufs = finiteOr (values.shortTermLufs, defaults.shortTermLufs);
    finite.momentaryLufs = finiteOr (values.momentaryLufs, defaults.momentaryLufs);
    finite.packetPeak = finiteOr (values.packetPeak, defaults.packetPeak);
    finite.maxPeak = finiteOr (values.maxPeak, defaults.maxPeak);
    finite.peakHoldDb = finiteOr (values.peakHoldDb, defaults.peakHoldDb);
    finite.appliedGainDb = finiteOr (values.appliedGainDb, defaults.appliedGainDb);
    for (int band = 0; band < spectrumBandCount; ++band)
        finite.spectrumDb[band] = finiteOr (values.spectrumDb[band], defaults.spectrumDb[band]);
    return finite;
}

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
    // The base returned here must go back to endSequencedWrite, which closes the write opened by
    // this call.
    const int32_t base = beginSequencedWrite (section.publishSequence);
    storeDisplayFields (section, publishableValues (values));
    endSequencedWrite (section.publishSequence, base);
    // The heartbeat is stored after the sequence closes, so it is not part of the set a reader
    // checks for consistency.
    storeShared (section.helperHeartbeatMs, heartbeatMs);
}

SnapshotResult snapshotDisplay (ReferenceMeterSection& section, DisplayValues& last)
{
    // A section without the meter's magic is rejected before any field is read, and last is left
    // untouched.
    if (loadShared (section.magic, std::memory_order_acquire) != referenceMeterMagic)
        return SnapshotResult::rejected;

    for (int attempt = 0; attempt < snapshotAttempts; ++attempt)
    {
        const auto before = beginSequencedRead (section.publishSequence);
        // A read that cannot begin uses up one of the eight attempts without copying anything.
        if (! before)
            continue;

        const DisplayValues copy = loadDisplayFields (section);
        // An unchanged sequence means no write overlapped the copy; otherwise the copy is
        // discarded and the loop tries again.
        if (sequenceUnchanged (section.publishSequence, *before))
        {
            // last changes only here, so on kept or rejected the caller still holds its previous
            // values.
            last = finiteValues (copy);
            return SnapshotResult::accepted;
        }
    }
    return SnapshotResult::kept;
}
} // namespace shared
