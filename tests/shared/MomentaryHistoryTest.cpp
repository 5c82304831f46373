/*
 * Tests the momentary history ring in the reference meter section. It has 256 slots of 24 bytes
 * from byte 208, each holding a sequence number, an end time and a mean square, plus a write index
 * at 6352 and a restart marker at 6360. appendHistoryEntry fills an entry's slot and moves the
 * write index to that entry's sequence. restartHistory sets the marker one past the write index.
 * readHistory returns, oldest first and at most one ring's worth, the entries from the marker to
 * the write index whose slot still holds the expected sequence and finite values.
 */
#include "shared/MomentaryHistory.h"

#include "shared/SectionInitialisers.h"
#include "tests/shared/SectionBytes.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

using namespace shared;
using sectiontest::filledWith;
using sectiontest::readAt;
using sectiontest::writeAt;

namespace
{
constexpr std::size_t writeIndexOffset = 6352;
constexpr std::size_t markerOffset = 6360;

// Slot of an entry: its sequence modulo 256, at 24 bytes each from byte 208, so entry 260 shares
// slot 4 with entry 4.
std::size_t slotOffset (uint64_t sequence)
{
    return 208 + 24 * (sequence % 256);
}

struct MomentaryHistoryRing : ::testing::Test
{
    MomentaryHistoryRing() { initialiseReferenceMeterSection (storage->section()); }

    // Builds a new view of the fixture's section on every call; the helpers keep no state of their
    // own.
    MomentaryHistory history() { return historyOf (storage->section()); }

    // Entry k carries end time 1000 k and mean square k / 1000.
    void append (uint64_t first, uint64_t last)
    {
        for (uint64_t k = first; k <= last; ++k)
            appendHistoryEntry (history(), 1000.0 * static_cast<double> (k), static_cast<double> (k) / 1000.0);
    }

    // Reads at most one ring's worth and trims the array to the count readHistory returns.
    std::vector<MomentaryHistoryPoint> read()
    {
        std::array<MomentaryHistoryPoint, momentaryHistorySlots> out {};
        const auto count = readHistory (history(), out);
        return { out.begin(), out.begin() + static_cast<std::ptrdiff_t> (count) };
    }

    // The entry numbers a read returned, recovered from their end times.
    std::vector<uint64_t> readSequences()
    {
        std::vector<uint64_t> sequences;
        for (const auto& point : read())
            sequences.push_back (static_cast<uint64_t> (point.endTimeMs / 1000.0));
        return sequences;
    }

    // Segment of an entry whose end time is its sequence k, as in the racing test. It is (k - 1) /
    // 1000, so entries 1 to 1000 fall in segment 0 and 1001 starts segment 1.
    static uint64_t segmentOf (const MomentaryHistoryPoint& point)
    {
        return (static_cast<uint64_t> (point.endTimeMs) - 1) / 1000;
    }

    static std::vector<uint64_t> range (uint64_t first, uint64_t last)
    {
        std::vector<uint64_t> values;
        for (uint64_t k = first; k <= last; ++k)
            values.push_back (k);
        return values;
    }

    std::unique_ptr<sectiontest::SectionStorage<ReferenceMeterSection>> storage =
        filledWith<ReferenceMeterSection> (0);
};
} // namespace

TEST_F (MomentaryHistoryRing, anEmptyHistoryReadsNoEntries)
{
    EXPECT_TRUE (read().empty());
}

TEST_F (MomentaryHistoryRing, anEntryIsWrittenIntoItsSlotWithItsSequenceAndTheWriteIndex)
{
    append (1, 3);
    // The write index holds the last sequence written, here 3.
    EXPECT_EQ (readAt<uint64_t> (storage->bytes, writeIndexOffset), 3u);
    EXPECT_EQ (readAt<uint64_t> (storage->bytes, slotOffset (2)), 2u);
    EXPECT_EQ (readAt<double> (storage->bytes, slotOffset (2) + 8), 2000.0);
    EXPECT_EQ (readAt<double> (storage->bytes, slotOffset (2) + 16), 0.002);

    const auto points = read();
    ASSERT_EQ (points.size(), 3u);
    EXPECT_EQ (points[0].endTimeMs, 1000.0);
    EXPECT_EQ (points[2].meanSquare, 0.003);
}

TEST_F (MomentaryHistoryRing, moreThanAFullRingReadsOnlyTheNewest256)
{
    append (1, 300);
    // 300 entries overwrite the slots of entries 1 to 44, so the read returns 300 - 256 + 1 = 45
    // through 300.
    EXPECT_EQ (readSequences(), range (45, 300));
}

TEST_F (MomentaryHistoryRing, aRestartHidesTheEntriesBeforeIt)
{
    append (1, 10);
    restartHistory (history());
    // The marker becomes the write index plus one, here 11, while the write index stays 10, so no
    // entry lies between them.
    EXPECT_EQ (readAt<uint64_t> (storage->bytes, markerOffset), 11u);
    EXPECT_EQ (readAt<uint64_t> (storage->bytes, writeIndexOffset), 10u);
    EXPECT_TRUE (read().empty());

    append (11, 14);
    EXPECT_EQ (readSequences(), range (11, 14));
}

TEST_F (MomentaryHistoryRing, aRestartDuringTheReadGivesNoEntries)
{
    append (1, 20);
    std::array<MomentaryHistoryPoint, momentaryHistorySlots> out {};
    // The hook runs partway through the read; a restart there makes the read return 0 entries.
    EXPECT_EQ (detail::readHistory (history(), out, [] (MomentaryHistory) {}), 20u);
    EXPECT_EQ (detail::readHistory (history(), out, [] (MomentaryHistory h) { restartHistory (h); }), 0u);
}

TEST_F (MomentaryHistoryRing, aSlotHoldingAnotherSequenceIsSkipped)
{
    append (1, 5);
    writeAt<uint64_t> (storage->bytes, slotOffset (2), 0);   // being written
    writeAt<uint64_t> (storage->bytes, slotOffset (4), 260); // a later lap
    // Sequences 0 and 260 do not match entries 2 and 4, so only 1, 3 and 5 come back.
    EXPECT_EQ (readSequences(), (std::vector<uint64_t> { 1, 3, 5 }));
}

TEST_F (MomentaryHistoryRing, anAbsurdMeanSquareIsBoundedAndANonFiniteEntryIsSkipped)
{
    appendHistoryEntry (history(), 1000.0, std::numeric_limits<double>::infinity());
    appendHistoryEntry (history(), 2000.0, std::numeric_limits<double>::quiet_NaN());
    appendHistoryEntry (history(), 3000.0, 1e60);
    // Infinity and 1e60 are stored as the bound 1e20, and NaN is stored as 0.
    EXPECT_EQ (readAt<double> (storage->bytes, slotOffset (1) + 16), 1e20);
    EXPECT_EQ (readAt<double> (storage->bytes, slotOffset (2) + 16), 0.0);
    EXPECT_EQ (readAt<double> (storage->bytes, slotOffset (3) + 16), 1e20);

    // A NaN mean square in slot 1 and an infinite end time in slot 2 make the read skip both
    // entries.
    writeAt<double> (storage->bytes, slotOffset (1) + 16, std::numeric_limits<double>::quiet_NaN());
    writeAt<double> (storage->bytes, slotOffset (2) + 8, std::numeric_limits<double>::infinity());
    EXPECT_EQ (readSequences(), (std::vector<uint64_t> { 3 }));
}

TEST_F (MomentaryHistoryRing, garbageIndexesNeverReadOutsideTheRing)
{
    struct Case
    {
        const char* what;
        uint64_t writeIndex, marker;
        std::size_t expected;
    };
    // With write index UINT64_MAX only slot 255 holds its expected sequence. Marker 0 with write
    // index 3 yields only entries 2 and 3, because slot 1 holds 257. Write index 257 spans 2 to
    // 257, matched by slots 2, 3 and 1.
    const Case cases[] = {
        { "largest write index, its slot complete", UINT64_MAX, 1, 1 },
        { "write index below the marker", 5, 9, 0 },
        { "marker far ahead", 5, UINT64_MAX, 0 },
        { "marker zero", 3, 0, 2 },
        { "write index just past a lap", 257, 0, 3 },
    };
    for (const auto& c : cases)
    {
        // Re-initialising each round sets both indexes afresh and clears every slot's sequence to
        // zero.
        initialiseReferenceMeterSection (storage->section());
        // Slots 2, 3, 1 and 255 receive sequences 2, 3, 257 and UINT64_MAX.
        for (uint64_t k : { uint64_t { 2 }, uint64_t { 3 }, uint64_t { 257 }, UINT64_MAX })
            writeAt<uint64_t> (storage->bytes, slotOffset (k), k);
        writeAt<uint64_t> (storage->bytes, writeIndexOffset, c.writeIndex);
        writeAt<uint64_t> (storage->bytes, markerOffset, c.marker);
        EXPECT_EQ (read().size(), c.expected) << c.what;
    }
}

TEST_F (MomentaryHistoryRing, aReaderRacingTheWriterSeesOnlyWholeEntriesInOrder)
{
    constexpr int reads = 50000;
    std::atomic<bool> readerDone { false };
    std::atomic<bool> writing { false };
    std::thread writer ([&] {
        for (uint64_t k = 1; ! readerDone; ++k)
        {
            // End time k with mean square 2k, so an entry read with fields from two appends breaks
            // the 2 : 1 ratio.
            appendHistoryEntry (history(), static_cast<double> (k), 2.0 * static_cast<double> (k));
            if (k % 1000 == 0)
                restartHistory (history());
            // Set after the first append, so the reader starts only once an entry exists.
            writing = true;
        }
    });
    while (! writing)
        std::this_thread::yield();

    int badEntries = 0;
    int outOfOrder = 0;
    int crossedRestart = 0;
    for (int r = 0; r < reads; ++r)
    {
        const auto points = read();
        for (std::size_t i = 0; i < points.size(); ++i)
        {
            if (points[i].meanSquare != 2.0 * points[i].endTimeMs)
                ++badEntries;
            if (i > 0 && points[i].endTimeMs <= points[i - 1].endTimeMs)
                ++outOfOrder;
            // A restart follows every 1000th entry.
            if (i > 0 && segmentOf (points[i - 1]) != segmentOf (points[i]))
                ++crossedRestart;
        }
    }
    readerDone = true;
    writer.join();

    EXPECT_EQ (badEntries, 0);
    EXPECT_EQ (outOfOrder, 0);
    EXPECT_EQ (crossedRestart, 0);
}
