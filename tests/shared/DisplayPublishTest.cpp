/*
 * Checks publishing of display values into the reference meter section and reading them back.
 * publishDisplay stores the fields, clamped to each field's range, together with a heartbeat, and
 * advances the 32-bit sequence at byte 8 to a new even value. snapshotDisplay reports accepted,
 * kept or rejected, and in these tests it replaces the caller's values only when it reports
 * accepted. The helpers build values in which every field carries one number, so a copy taken from
 * two publishes shows up. The tests read raw bytes at fixed offsets, so the layout is checked
 * apart from the structs.
 */
#include "shared/DisplayPublish.h"

#include "shared/SectionInitialisers.h"
#include "tests/shared/SectionBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <limits>
#include <thread>

using namespace shared;
using sectiontest::filledWith;
using sectiontest::readAt;
using sectiontest::writeAt;

namespace
{
// Every field carries the same number (kept within every field's range), so
// a copy mixing two publishes shows.
constexpr int patternPeriod = 150;

// Value k puts k % 150 in every float and k itself in packetCount, so the floats can be checked
// against the count.
DisplayValues pattern (int k)
{
    const auto v = static_cast<float> (k % patternPeriod);
    DisplayValues values { v, v, v, v, v, v, v, {}, k };
    for (auto& band : values.spectrumDb)
        band = v;
    return values;
}

bool isOnePattern (const DisplayValues& values)
{
    const float v = values.integratedLufs;
    bool same = values.shortTermLufs == v && values.momentaryLufs == v && values.packetPeak == v && values.maxPeak == v
                && values.peakHoldDb == v && values.appliedGainDb == v
                && static_cast<float> (values.packetCount % patternPeriod) == v;
    for (float band : values.spectrumDb)
        same = same && band == v;
    return same;
}

// Exact comparison of every field, with the spectrum compared band by band.
bool sameValues (const DisplayValues& a, const DisplayValues& b)
{
    bool same = a.integratedLufs == b.integratedLufs && a.shortTermLufs == b.shortTermLufs
                && a.momentaryLufs == b.momentaryLufs && a.packetPeak == b.packetPeak && a.maxPeak == b.maxPeak
                && a.peakHoldDb == b.peakHoldDb && a.appliedGainDb == b.appliedGainDb && a.packetCount == b.packetCount;
    for (int band = 0; band < spectrumBandCount; ++band)
        same = same && a.spectrumDb[band] == b.spectrumDb[band];
    return same;
}

struct DisplayPublish : ::testing::Test
{
    DisplayPublish() { initialiseReferenceMeterSection (section()); }
    ReferenceMeterSection& section() { return storage->section(); }
    // The 32-bit sequence word at byte 8.
    int32_t sequence() { return readAt<int32_t> (storage->bytes, 8); }

    std::unique_ptr<sectiontest::SectionStorage<ReferenceMeterSection>> storage =
        filledWith<ReferenceMeterSection> (0);
};
} // namespace

TEST_F (DisplayPublish, aPublishedValueIsReadBackAtItsOffsetsWithTheHeartbeat)
{
    DisplayValues values = pattern (3);
    values.integratedLufs = -12.5f;
    values.spectrumDb[27] = -44.0f;
    // A count beyond 32 bits, showing that packetCount is stored as a full 64-bit word at byte
    // 200.
    values.packetCount = 1234567890123;
    publishDisplay (section(), values, 1'700'000'001'000);

    // One publish from the initial value 0 leaves 2.
    EXPECT_EQ (sequence(), 2);
    EXPECT_EQ (readAt<float> (storage->bytes, 56), -12.5f);
    EXPECT_EQ (readAt<float> (storage->bytes, 84 + 27 * 4), -44.0f);
    EXPECT_EQ (readAt<int64_t> (storage->bytes, 200), 1234567890123);
    // The heartbeat argument is stored as a 64-bit value at byte 16.
    EXPECT_EQ (readAt<int64_t> (storage->bytes, 16), 1'700'000'001'000);

    DisplayValues read;
    EXPECT_EQ (snapshotDisplay (section(), read), SnapshotResult::accepted);
    EXPECT_TRUE (sameValues (read, values));
}

TEST_F (DisplayPublish, aPublishStepsOverAnOddSequenceLeftByADeadWriter)
{
    struct Case
    {
        int32_t before, after;
    };
    // An odd value is first raised to the next even one, then advanced by two. So 7 becomes 8 then
    // 10, -1 becomes 0 then 2, and INT_MAX wraps to INT_MIN before reaching INT_MIN + 2. An even 8
    // simply becomes 10.
    for (const Case c : { Case { 7, 10 }, Case { 8, 10 }, Case { INT_MAX, INT_MIN + 2 }, Case { -1, 2 } })
    {
        writeAt<int32_t> (storage->bytes, 8, c.before);
        publishDisplay (section(), pattern (1), 0);
        EXPECT_EQ (sequence(), c.after) << c.before;
        DisplayValues read;
        // Each result is even, so the snapshot accepts it at once.
        EXPECT_EQ (snapshotDisplay (section(), read), SnapshotResult::accepted) << c.before;
    }
}

TEST_F (DisplayPublish, aSequenceStuckOddKeepsThePreviousSnapshot)
{
    publishDisplay (section(), pattern (5), 0);
    DisplayValues last;
    ASSERT_EQ (snapshotDisplay (section(), last), SnapshotResult::accepted);

    // Changes a field under an odd sequence; the snapshot must not pick up the 99.
    writeAt<float> (storage->bytes, 56, 99.0f);
    writeAt<int32_t> (storage->bytes, 8, 3);
    EXPECT_EQ (snapshotDisplay (section(), last), SnapshotResult::kept);
    EXPECT_TRUE (sameValues (last, pattern (5)));
}

TEST_F (DisplayPublish, aReaderThatNeverAcceptedKeepsTheDefaults)
{
    publishDisplay (section(), pattern (5), 0);
    writeAt<int32_t> (storage->bytes, 8, 7);

    DisplayValues last;
    EXPECT_EQ (snapshotDisplay (section(), last), SnapshotResult::kept);
    EXPECT_TRUE (sameValues (last, DisplayValues {}));
    // These are the defaults a caller starts from: -70 for integrated loudness and -100 for the
    // peak hold.
    EXPECT_EQ (last.integratedLufs, -70.0f);
    EXPECT_EQ (last.peakHoldDb, -100.0f);
}

TEST_F (DisplayPublish, aWrongMagicRejectsTheSection)
{
    publishDisplay (section(), pattern (5), 0);
    // Any other magic makes the snapshot rejected, and the caller's values stay as they were.
    writeAt<uint32_t> (storage->bytes, 0, 0x44464C31);
    DisplayValues last = pattern (2);
    EXPECT_EQ (snapshotDisplay (section(), last), SnapshotResult::rejected);
    EXPECT_TRUE (sameValues (last, pattern (2)));
}

TEST_F (DisplayPublish, onlyFiniteValuesWithinEachFieldsRangeArePublished)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float given, loudness, magnitude, level, spectrum;
    };
    // Each case gives one input for every field and the value expected in four groups. The
    // loudness fields at 56 to 64 are bounded to -70..200, the two magnitudes at 68 and 72 to
    // 0..1e10, the two levels at 76 and 80 to -100..200, and the spectrum to -80..200. NaN goes to
    // each group's lower bound, like -inf, and 582 passes through only as a magnitude.
    const Case cases[] = {
        { inf, 200.0f, 1e10f, 200.0f, 200.0f },       { -inf, -70.0f, 0.0f, -100.0f, -80.0f },
        { nan, -70.0f, 0.0f, -100.0f, -80.0f },       { 1e30f, 200.0f, 1e10f, 200.0f, 200.0f },
        { 582.0f, 200.0f, 582.0f, 200.0f, 200.0f },   { -12.0f, -12.0f, 0.0f, -12.0f, -12.0f },
        { -90.0f, -70.0f, 0.0f, -90.0f, -80.0f },
    };
    for (const auto& c : cases)
    {
        DisplayValues values { c.given, c.given, c.given, c.given, c.given, c.given, c.given, {}, 9 };
        for (auto& band : values.spectrumDb)
            band = c.given;
        publishDisplay (section(), values, 0);
        SCOPED_TRACE (c.given);
        for (std::size_t offset : { 56u, 60u, 64u })
            EXPECT_EQ (readAt<float> (storage->bytes, offset), c.loudness);
        for (std::size_t offset : { 68u, 72u })
            EXPECT_EQ (readAt<float> (storage->bytes, offset), c.magnitude);
        for (std::size_t offset : { 76u, 80u })
            EXPECT_EQ (readAt<float> (storage->bytes, offset), c.level);
        for (int band = 0; band < spectrumBandCount; ++band)
            EXPECT_EQ (readAt<float> (storage->bytes, 84 + 4 * static_cast<std::size_t> (band)), c.spectrum);
    }
}

TEST_F (DisplayPublish, aNonFiniteFieldWrittenByAPeerReadsAsItsDefault)
{
    publishDisplay (section(), pattern (5), 0);
    // The writes alternate between NaN and -inf across the seven scalar floats, band 0 and band
    // 27. Band 1 and the count keep their published values.
    const std::size_t offsets[] = { 56, 60, 64, 68, 72, 76, 80, 84, 84 + 27 * 4 };
    for (std::size_t i = 0; i < std::size (offsets); ++i)
        writeAt<float> (storage->bytes, offsets[i],
                        i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity());

    DisplayValues read;
    // The raw writes left the sequence even, so the snapshot is accepted and must replace the bad
    // fields by itself.
    ASSERT_EQ (snapshotDisplay (section(), read), SnapshotResult::accepted);
    // Laid out again, the values read hold the defaults' bytes where the peer wrote nonsense.
    auto readBack = filledWith<ReferenceMeterSection> (0);
    storeDisplayFields (readBack->section(), read);
    auto defaults = filledWith<ReferenceMeterSection> (0);
    storeDisplayFields (defaults->section(), DisplayValues {});
    for (const auto offset : offsets)
        EXPECT_EQ (readAt<float> (readBack->bytes, offset), readAt<float> (defaults->bytes, offset)) << offset;
    // Band 1 was never overwritten and keeps the published 5.
    EXPECT_EQ (read.spectrumDb[1], 5.0f);
    EXPECT_EQ (read.packetCount, 5);
}

TEST_F (DisplayPublish, aSnapshotRacingAWriterNeverMixesTwoPublishes)
{
    constexpr int snapshots = 1000000;
    std::atomic<bool> readerDone { false };
    std::atomic<int> lastPublished { 0 };
    std::thread writer ([&] {
        for (int k = 1; ! readerDone; ++k)
        {
            publishDisplay (section(), pattern (k), k);
            lastPublished = k;
        }
    });
    // Waits for a first complete publish, so the reader races real publishes from its first
    // snapshot.
    while (lastPublished == 0)
        std::this_thread::yield();

    // Starts from pattern 0, which is itself a single pattern, so a result left unchanged is never
    // counted as torn.
    DisplayValues last = pattern (0);
    int torn = 0;
    int backwards = 0;
    int previous = 0;
    for (int i = 0; i < snapshots; ++i)
    {
        snapshotDisplay (section(), last);
        if (! isOnePattern (last))
            ++torn;
        // A count lower than the one before would mean an older publish was read after a newer
        // one.
        const auto now = static_cast<int> (last.packetCount);
        if (now < previous)
            ++backwards;
        previous = now;
    }
    readerDone = true;
    writer.join();

    EXPECT_EQ (torn, 0);
    EXPECT_EQ (backwards, 0);
    ASSERT_EQ (snapshotDisplay (section(), last), SnapshotResult::accepted);
    // Once the writer has stopped, the section must hold exactly its last publish.
    EXPECT_TRUE (sameValues (last, pattern (lastPublished)));
}
