/*
 * Tests writeSequencedText and SequencedTextReader, which guard a fixed text field with a shared
 * sequence number: the writer leaves it odd while copying and even when done. The reader refreshes
 * only while the sequence is even and otherwise keeps its previous text. Fields are inspected as
 * raw bytes at their offsets, so sequence values, truncation and termination are checked byte by
 * byte. A two-thread race checks that a reader never sees a half-written text.
 */
#include "shared/SequencedText.h"

#include "shared/AudioRingSection.h"
#include "shared/SondrelixSection.h"
#include "tests/shared/SectionBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

using namespace shared;
using sectiontest::filledWith;
using sectiontest::readAt;

TEST (SequencedText, theWriterClosesOnTheEvenValueAfterItsStart)
{
    struct Case
    {
        uint32_t before, after;
    };
    // Each write ends on an even value above its start: 0 to 2, 4 to 6, 5 (odd) to 8, and
    // 0xFFFFFFFF wraps round to 2.
    for (const Case c : { Case { 0, 2 }, Case { 4, 6 }, Case { 5, 8 }, Case { 0xFFFFFFFF, 2 } })
    {
        auto ring = filledWith<AudioRingSection> (0);
        ring->section().nameSequence = c.before;
        writeSequencedText (ring->section().nameSequence, ring->section().referenceAppId, "Spotify");
        // Offsets 64 and 68 are nameSequence and referenceAppId inside AudioRingSection.
        EXPECT_EQ (readAt<uint32_t> (ring->bytes, 64), c.after) << c.before;
        EXPECT_STREQ (reinterpret_cast<const char*> (ring->bytes + 68), "Spotify");
    }
}

TEST (SequencedText, textLongerThanTheFieldIsCutAndTerminated)
{
    struct Case
    {
        std::size_t fieldBytes;
        std::size_t length;
    };
    // The cases straddle the limit: a text longer than the field and one exactly one byte short
    // both end as fieldBytes - 1 characters and a NUL.
    for (const Case c : { Case { 256, 300 }, Case { 256, 255 }, Case { 512, 600 }, Case { 512, 511 } })
    {
        // The 0x7F fill acts as a sentinel, so a write past the field's end shows at
        // field[fieldBytes].
        auto ring = filledWith<SondrelixSection> (0x7F); // big enough for either field
        char* field = reinterpret_cast<char*> (ring->bytes + 57348);
        uint32_t sequence = 0;
        writeSequencedText (sequence, { field, c.fieldBytes }, std::string (c.length, 'x'));
        EXPECT_EQ (std::strlen (field), c.fieldBytes - 1) << c.fieldBytes << " / " << c.length;
        EXPECT_EQ (field[c.fieldBytes - 1], '\0');
        EXPECT_EQ (static_cast<unsigned char> (field[c.fieldBytes]), 0x7F) << "wrote past the field";
    }
}

TEST (SequencedText, aShorterTextEndsAtItsOwnTerminator)
{
    auto ring = filledWith<AudioRingSection> (0);
    auto& section = ring->section();
    writeSequencedText (section.nameSequence, section.referenceAppId, "Microsoft.ZuneMusic_8wekyb3d8bbwe!Microsoft.ZuneMusic");
    // The shorter text overwrites only the start of the longer one, so the reader must stop at its
    // NUL rather than show the old tail.
    writeSequencedText (section.nameSequence, section.referenceAppId, "Tidal");

    SequencedTextReader<referenceAppIdBytes> reader;
    ASSERT_TRUE (reader.refresh (section.nameSequence, section.referenceAppId));
    EXPECT_EQ (reader.text(), "Tidal");
}

TEST (SequencedText, theReaderKeepsThePreviousValueWhileTheSequenceIsOdd)
{
    auto ring = filledWith<AudioRingSection> (0);
    auto& section = ring->section();
    SequencedTextReader<referenceAppIdBytes> reader;

    // A zeroed section has sequence 0, which is even, so the first refresh succeeds with an empty
    // text.
    EXPECT_TRUE (reader.refresh (section.nameSequence, section.referenceAppId));
    EXPECT_EQ (reader.text(), "");

    writeSequencedText (section.nameSequence, section.referenceAppId, "Spotify");
    ASSERT_TRUE (reader.refresh (section.nameSequence, section.referenceAppId));

    std::memcpy (section.referenceAppId, "Deezer", 7);
    // The new bytes are already in the field, but the odd sequence makes refresh return false and
    // keep the old copy.
    section.nameSequence += 1; // a writer is busy
    EXPECT_FALSE (reader.refresh (section.nameSequence, section.referenceAppId));
    EXPECT_EQ (reader.text(), "Spotify");
}

TEST (SequencedText, theReaderForcesTheLastByteToNul)
{
    auto ring = filledWith<AudioRingSection> (0);
    auto& section = ring->section();
    // The field now holds no NUL at all; the reader still gives fieldBytes - 1 characters.
    std::memset (section.referenceAppId, 'a', referenceAppIdBytes);

    SequencedTextReader<referenceAppIdBytes> reader;
    ASSERT_TRUE (reader.refresh (section.nameSequence, section.referenceAppId));
    EXPECT_EQ (reader.text(), std::string (referenceAppIdBytes - 1, 'a'));
}

TEST (SequencedText, aReaderRacingTheWriterGetsOnlyWholeTexts)
{
    auto ring = filledWith<AudioRingSection> (0);
    auto& section = ring->section();
    // Same length, so that a copy mixing the two shows.
    const std::string firstName (200, 'a');
    const std::string secondName (200, 'b');
    writeSequencedText (section.nameSequence, section.referenceAppId, firstName);
    SequencedTextReader<referenceAppIdBytes> reader;
    ASSERT_TRUE (reader.refresh (section.nameSequence, section.referenceAppId));

    constexpr int reads = 200000;
    std::atomic<bool> readerDone { false };
    std::atomic<bool> writing { false };
    std::thread writer ([&] {
        for (int i = 0; ! readerDone; ++i)
        {
            writeSequencedText (section.nameSequence, section.referenceAppId, (i % 2) != 0 ? firstName : secondName);
            // Set only after the first write, so the read loop starts once writes are under way.
            writing = true;
        }
    });
    while (! writing)
        std::this_thread::yield();

    int mixed = 0;
    for (int r = 0; r < reads; ++r)
    {
        // A refresh that meets a busy sequence leaves the previous whole text, so text() must
        // still equal one of the two names.
        reader.refresh (section.nameSequence, section.referenceAppId);
        if (reader.text() != firstName && reader.text() != secondName)
            ++mixed;
    }
    // The writer polls this flag; it is joined before the section leaves scope.
    readerDone = true;
    writer.join();
    EXPECT_EQ (mixed, 0);
}
