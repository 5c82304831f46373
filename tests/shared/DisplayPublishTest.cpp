#include "shared/DisplayPublish.h"

#include "shared/SectionInitialisers.h"
#include "tests/shared/SectionBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <thread>

using namespace shared;
using sectiontest::filledWith;
using sectiontest::readAt;
using sectiontest::writeAt;

namespace
{
// Every field carries the same number, so a copy mixing two publishes shows.
DisplayValues pattern (int k)
{
    const auto v = static_cast<float> (k);
    DisplayValues values { v, v, v, v, v, v, v, {}, k };
    for (auto& band : values.spectrumDb)
        band = v;
    return values;
}

bool isOnePattern (const DisplayValues& values)
{
    const float v = values.integratedLufs;
    bool same = values.shortTermLufs == v && values.momentaryLufs == v && values.packetPeak == v && values.maxPeak == v
                && values.peakHoldDb == v && values.appliedGainDb == v && static_cast<float> (values.packetCount) == v;
    for (float band : values.spectrumDb)
        same = same && band == v;
    return same;
}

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
    values.packetCount = 1234567890123;
    publishDisplay (section(), values, 1'700'000'001'000);

    EXPECT_EQ (sequence(), 2);
    EXPECT_EQ (readAt<float> (storage->bytes, 56), -12.5f);
    EXPECT_EQ (readAt<float> (storage->bytes, 84 + 27 * 4), -44.0f);
    EXPECT_EQ (readAt<int64_t> (storage->bytes, 200), 1234567890123);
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
    for (const Case c : { Case { 7, 10 }, Case { 8, 10 }, Case { INT_MAX, INT_MIN + 2 }, Case { -1, 2 } })
    {
        writeAt<int32_t> (storage->bytes, 8, c.before);
        publishDisplay (section(), pattern (1), 0);
        EXPECT_EQ (sequence(), c.after) << c.before;
        DisplayValues read;
        EXPECT_EQ (snapshotDisplay (section(), read), SnapshotResult::accepted) << c.before;
    }
}

TEST_F (DisplayPublish, aSequenceStuckOddKeepsThePreviousSnapshot)
{
    publishDisplay (section(), pattern (5), 0);
    DisplayValues last;
    ASSERT_EQ (snapshotDisplay (section(), last), SnapshotResult::accepted);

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
    EXPECT_EQ (last.integratedLufs, -70.0f);
    EXPECT_EQ (last.peakHoldDb, -100.0f);
}

TEST_F (DisplayPublish, aWrongMagicRejectsTheSection)
{
    publishDisplay (section(), pattern (5), 0);
    writeAt<uint32_t> (storage->bytes, 0, 0x44464C31);
    DisplayValues last = pattern (2);
    EXPECT_EQ (snapshotDisplay (section(), last), SnapshotResult::rejected);
    EXPECT_TRUE (sameValues (last, pattern (2)));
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
    while (lastPublished == 0)
        std::this_thread::yield();

    DisplayValues last = pattern (0);
    int torn = 0;
    int backwards = 0;
    int previous = 0;
    for (int i = 0; i < snapshots; ++i)
    {
        snapshotDisplay (section(), last);
        if (! isOnePattern (last))
            ++torn;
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
    EXPECT_TRUE (sameValues (last, pattern (lastPublished)));
}
