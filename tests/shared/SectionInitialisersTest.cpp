/*
 * Checks each section initialiser byte for byte. The storage is first filled with 0xAA and the
 * initialiser runs. The result is compared with an image built from offsets, so bytes still at
 * 0xAA mark those an initialiser must not write. Every initialised section must also pass
 * holdsLayout, which the last test ties to both the magic and the version.
 */
#include "shared/SectionInitialisers.h"

#include "tests/shared/SectionBytes.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace shared;
using sectiontest::ByteImage;
using sectiontest::filledWith;
using sectiontest::sameBytes;

namespace
{
constexpr unsigned char untouched = 0xAA;

ByteImage initialReferenceMeterImage()
{
    ByteImage image (6440, untouched);
    image.put<uint32_t> (0, 0x44464C30).put<uint32_t> (4, 5);
    // Bytes 12 to 15, 28 to 31 and 196 to 199 keep the fill.
    image.zero (8, 11).zero (16, 27).zero (32, 195).zero (200, 6351);
    // Write index 0 and marker 1.
    image.put<uint64_t> (6352, 0).put<uint64_t> (6360, 1);
    image.zero (6368, 6383);                          // resetCounter, resetEcho, updatedMs
    // Bytes 6386 and 6387 keep the fill, as do the last two bytes, 6438 and 6439.
    image.put<uint8_t> (6384, 1).put<uint8_t> (6385, 1); // running, playerPlaying
    image.put<float> (6388, -14.0f);                  // target
    image.put<float> (6392, -100.0f).put<float> (6396, -100.0f).put<float> (6400, -100.0f);
    image.put<float> (6404, 0.0f);                    // range
    image.put<float> (6408, -100.0f).put<float> (6412, -100.0f).put<float> (6416, -100.0f);
    image.zero (6420, 6437);                          // seconds .. rangeReady
    return image;
}

ByteImage initialStereoFieldImage()
{
    ByteImage image (276, untouched);
    // Every byte is written, and both sides must give the same result.
    image.zero (0, 263).put<uint32_t> (0, 0x44464C53).put<uint32_t> (4, 1);
    image.put<float> (264, -100.0f).zero (268, 275);
    return image;
}
} // namespace

TEST (SectionInitialisers, referenceMeterGetsItsInitialContentsAndLeavesReservedBytesAlone)
{
    auto storage = filledWith<ReferenceMeterSection> (untouched);
    initialiseReferenceMeterSection (storage->section());
    EXPECT_TRUE (sameBytes (storage->bytes, initialReferenceMeterImage()));
    EXPECT_TRUE (holdsLayout (storage->section()));
}

TEST (SectionInitialisers, stereoFieldEndsTheSameWhicheverSideInitialisesIt)
{
    for (auto side : { InitialisingSide::helper, InitialisingSide::plugin })
    {
        auto storage = filledWith<StereoFieldSection> (untouched);
        initialiseStereoFieldSection (storage->section(), side);
        EXPECT_TRUE (sameBytes (storage->bytes, initialStereoFieldImage()));
        EXPECT_TRUE (holdsLayout (storage->section()));
    }
}

TEST (SectionInitialisers, audioRingIsZeroedExceptItsNeverWrittenWord)
{
    auto storage = filledWith<AudioRingSection> (untouched);
    initialiseAudioRing (storage->section());

    ByteImage image (524616, untouched);
    // Bytes 36 to 39 form the one word that keeps the fill.
    image.zero (8, 35).zero (40, 524615).put<uint32_t> (0, 0x44464C52).put<uint32_t> (4, 2);
    EXPECT_TRUE (sameBytes (storage->bytes, image));
    EXPECT_TRUE (holdsLayout (storage->section()));
}

TEST (SectionInitialisers, sondrelixReinitialisationZeroesTheWholeSection)
{
    auto storage = filledWith<SondrelixSection> (untouched);
    reinitialiseSondrelixSection (storage->section());

    // A zero fill, because reinitialising clears every byte apart from the two header words.
    ByteImage image (58120, 0);
    image.put<uint32_t> (0, 0x53445831).put<uint32_t> (4, 14);
    EXPECT_TRUE (sameBytes (storage->bytes, image));
    EXPECT_TRUE (holdsLayout (storage->section()));
}

TEST (SectionInitialisers, aSectionWithAnotherMagicOrVersionDoesNotHoldTheLayout)
{
    struct Case
    {
        uint32_t magic;
        uint32_t version;
        bool holds;
    };
    // A section holds the layout only when both the magic and the version match.
    for (const Case c : { Case { 0x44464C30, 5, true }, Case { 0x44464C30, 4, false }, Case { 0x44464C31, 5, false },
                          Case { 0, 0, false } })
    {
        auto storage = filledWith<ReferenceMeterSection> (0);
        sectiontest::writeAt (storage->bytes, 0, c.magic);
        sectiontest::writeAt (storage->bytes, 4, c.version);
        EXPECT_EQ (holdsLayout (storage->section()), c.holds) << std::hex << c.magic << " v" << c.version;
    }
}
