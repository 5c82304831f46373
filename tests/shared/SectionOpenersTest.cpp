/*
 * Tests the openers of the shared sections against an in-memory SimSections, checking results
 * through raw bytes at fixed offsets rather than through the section structs. holdRaw plays
 * another process that has already mapped a section with chosen contents, so each test can show
 * what an opener keeps, re-initialises or stamps. The reference meter section is checked when it
 * is new, when it is reopened (contents survive while three counters advance) and when it holds a
 * foreign layout. The audio ring and stereo field sections are checked for re-initialisation on a
 * header mismatch, and each opener must give no view when creation fails.
 */
#include "shared/SectionOpeners.h"

#include "platform/sim/SimSections.h"
#include "shared/MomentaryHistory.h"
#include "tests/shared/SectionBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace shared;
using platform::sim::SimSections;
using sectiontest::readAt;
using sectiontest::writeAt;

namespace
{
// Another process's view of a section, made without any of the code under test.
std::unique_ptr<platform::SectionView> holdRaw (SimSections& sections, std::string_view name, std::size_t size,
                                                unsigned char fill)
{
    // createOrOpen gives a view over the whole named section; filling every byte with `fill` lets
    // a test tell bytes the opener wrote from bytes it left alone.
    auto created = sections.createOrOpen (name, size);
    std::memset (created.view->data(), fill, size);
    return std::move (created.view);
}

// Groups the three counters an opener bumps on each create, so one EXPECT_EQ compares them all
// through the defaulted member-wise ==.
struct Counters
{
    uint32_t integrated, measurement, spectrum;
    bool operator== (const Counters&) const = default;
};

Counters countersOf (const void* section)
{
    // Offset 44 is the integrated counter (integratedResetRequest in the next test); 6368 and 48
    // fill the measurement and spectrum members in that order.
    return { readAt<uint32_t> (section, 44), readAt<uint32_t> (section, 6368), readAt<uint32_t> (section, 48) };
}
} // namespace

TEST (CreateReferenceMeterSection, aNewSectionIsInitialisedStampedAndItsCountersBumpedOnce)
{
    SimSections sections;
    // The two numbers come back at offsets 40 and 32 below, which shows the stamps were written.
    auto section = createReferenceMeterSection (sections, 4321, 1'700'000'000'000);
    ASSERT_TRUE (section);

    EXPECT_TRUE (holdsLayout (*section));
    EXPECT_EQ (readAt<uint32_t> (section.get(), 40), 4321u);
    EXPECT_EQ (readAt<int64_t> (section.get(), 32), 1'700'000'000'000);
    // Initialisation followed by a single bump leaves each counter at 1.
    EXPECT_EQ (countersOf (section.get()), (Counters { 1, 1, 1 }));
    // -14.0 is the target an initialised section starts with; the next test overwrites it to show
    // that reopening keeps it.
    EXPECT_EQ (readAt<float> (section.get(), 6388), -14.0f);
    EXPECT_EQ (readAt<uint64_t> (section.get(), 6360), 1u);
}

TEST (CreateReferenceMeterSection, mappingAnExistingSectionKeepsItsContentsButBumpsTheThreeCounters)
{
    SimSections sections;
    auto first = createReferenceMeterSection (sections, 100, 1000);
    ASSERT_TRUE (first);
    // One entry makes the count at 6352 equal 1, and its 0.25 lands at offset 208 + 24 + 16, where
    // it is checked after reopening.
    appendHistoryEntry (historyOf (*first), 12345.5, 0.25);
    writeAt<float> (first.get(), 6388, -23.0f);    // target
    writeAt<float> (first.get(), 56, -9.5f);       // integratedLufs
    writeAt<uint32_t> (first.get(), 6372, 7);      // resetEcho
    // 41 becomes 42 after the second create, so the counter is bumped from whatever it holds, not
    // reset.
    writeAt<uint32_t> (first.get(), 44, 41);       // integratedResetRequest
    writeAt<uint32_t> (first.get(), 24, 1);        // helperStatus

    // The section already exists in SimSections with a matching layout, so this create keeps its
    // contents, restamps with 200 and 5000 and bumps the counters.
    auto second = createReferenceMeterSection (sections, 200, 5000);
    ASSERT_TRUE (second);

    // Measurement and spectrum go from 1 to 2; integrated goes from 41 to 42.
    EXPECT_EQ (countersOf (second.get()), (Counters { 42, 2, 2 }));
    EXPECT_EQ (readAt<uint32_t> (second.get(), 40), 200u);
    EXPECT_EQ (readAt<int64_t> (second.get(), 32), 5000);
    EXPECT_EQ (readAt<float> (second.get(), 6388), -23.0f);
    EXPECT_EQ (readAt<float> (second.get(), 56), -9.5f);
    EXPECT_EQ (readAt<uint32_t> (second.get(), 6372), 7u);
    EXPECT_EQ (readAt<uint32_t> (second.get(), 24), 1u);
    EXPECT_EQ (readAt<uint64_t> (second.get(), 6352), 1u); // history kept
    EXPECT_EQ (readAt<double> (second.get(), 208 + 24 + 16), 0.25);
}

TEST (CreateReferenceMeterSection, anExistingSectionInAnotherLayoutIsInitialisedBeforeTheStamps)
{
    SimSections sections;
    // Every byte is 0xAA, and a magic and version are written so that the section does not hold
    // the meter layout, as another program's section would.
    auto other = holdRaw (sections, referenceMeterSectionName, referenceMeterSectionSize, 0xAA);
    writeAt<uint32_t> (other->data(), 0, 0x44464C30);
    writeAt<uint32_t> (other->data(), 4, 4);

    auto section = createReferenceMeterSection (sections, 9, 2000);
    ASSERT_TRUE (section);
    EXPECT_TRUE (holdsLayout (*section));
    // 1 rather than 0xAAAAAAAA + 1 shows that initialisation ran before the bump.
    EXPECT_EQ (countersOf (section.get()), (Counters { 1, 1, 1 }));
    // -100.0 appears only because the section was initialised.
    EXPECT_EQ (readAt<float> (section.get(), 6396), -100.0f); // shortTerm
    // Offset 12 keeps the fill, so initialisation writes fields one by one rather than clearing
    // the whole section.
    EXPECT_EQ (readAt<uint32_t> (section.get(), 12), 0xAAAAAAAAu); // reserved bytes left alone
}

TEST (CreateReferenceMeterSection, aFailedCreateGivesNoView)
{
    SimSections sections;
    // setFailing makes SimSections refuse this name, and the opener turns that into an empty
    // pointer.
    sections.setFailing (referenceMeterSectionName, true);
    EXPECT_FALSE (createReferenceMeterSection (sections, 1, 1));
}

TEST (OpenAudioRing, aRingWithAnotherVersionIsReinitialisedAndOneWithTheRightVersionKept)
{
    struct Case
    {
        uint32_t version;
        bool kept;
    };
    // Only version 2 is kept; both an older and a newer version cause re-initialisation.
    for (const Case c : { Case { 2, true }, Case { 1, false }, Case { 3, false } })
    {
        SimSections sections;
        auto helperView = holdRaw (sections, audioRingSectionName, audioRingSectionSize, 0);
        writeAt<uint32_t> (helperView->data(), 0, 0x44464C52);
        writeAt<uint32_t> (helperView->data(), 4, c.version);
        writeAt<uint64_t> (helperView->data(), 40, 777);       // framesWritten
        writeAt<float> (helperView->data(), 328 + 8 * 5, 0.5f); // frame 5, left
        // A marker at offset 36 that the ring opener must leave alone, whether or not it
        // re-initialises.
        writeAt<uint32_t> (helperView->data(), 36, 0xDEADBEEF);

        auto ring = openAudioRing (sections);
        ASSERT_TRUE (ring);
        // The version reads 2 afterwards in every case.
        EXPECT_EQ (readAt<uint32_t> (ring.get(), 4), 2u);
        EXPECT_EQ (readAt<uint64_t> (ring.get(), 40), c.kept ? 777u : 0u) << "version " << c.version;
        // Frame data starts at 328 with 8 bytes per frame, so 328 + 8 * 5 is frame 5's left
        // sample.
        EXPECT_EQ (readAt<float> (ring.get(), 328 + 8 * 5), c.kept ? 0.5f : 0.0f) << "version " << c.version;
        EXPECT_EQ (readAt<uint32_t> (ring.get(), 36), 0xDEADBEEFu);
    }
}

TEST (OpenAudioRing, aNewRingIsInitialised)
{
    SimSections sections;
    auto ring = openAudioRing (sections);
    ASSERT_TRUE (ring);
    EXPECT_TRUE (holdsLayout (*ring));
    // A fresh ring carries the ring magic that holdsLayout accepts.
    EXPECT_EQ (readAt<uint32_t> (ring.get(), 0), 0x44464C52u);
}

TEST (OpenAudioRing, aFailedCreateGivesNoView)
{
    SimSections sections;
    sections.setFailing (audioRingSectionName, true);
    EXPECT_FALSE (openAudioRing (sections));
}

TEST (OpenStereoFieldSection, initialisesOnlyWhenMagicOrVersionDiffer)
{
    struct Case
    {
        uint32_t magic;
        uint32_t version;
        bool kept;
    };
    // A wrong version with the right magic, or a wrong magic with version 1, forces
    // initialisation; only the matching pair keeps the frame counter and level.
    for (const Case c : { Case { 0x44464C53, 1, true }, Case { 0x44464C53, 2, false }, Case { 0x12345678, 1, false } })
    {
        SimSections sections;
        auto otherView = holdRaw (sections, stereoFieldSectionName, stereoFieldSectionSize, 0);
        writeAt<uint32_t> (otherView->data(), 0, c.magic);
        writeAt<uint32_t> (otherView->data(), 4, c.version);
        writeAt<int32_t> (otherView->data(), 268, 12); // frame
        writeAt<float> (otherView->data(), 264, -30.0f);

        // The plugin side is used here and the helper side in the next test; both must settle on
        // the layout.
        auto section = openStereoFieldSection (sections, InitialisingSide::plugin);
        ASSERT_TRUE (section);
        EXPECT_TRUE (holdsLayout (*section));
        EXPECT_EQ (readAt<int32_t> (section.get(), 268), c.kept ? 12 : 0);
        // -100.0 at 264 is the initialised level, so -30.0 surviving shows nothing was
        // initialised.
        EXPECT_EQ (readAt<float> (section.get(), 264), c.kept ? -30.0f : -100.0f);
    }
}

TEST (OpenStereoFieldSection, aNewSectionShowsNoFrameYet)
{
    SimSections sections;
    auto section = openStereoFieldSection (sections, InitialisingSide::helper);
    ASSERT_TRUE (section);
    EXPECT_TRUE (holdsLayout (*section));
    // A frame counter of 0 means no frame has been published yet.
    EXPECT_EQ (readAt<int32_t> (section.get(), 268), 0);
}

TEST (OpenStereoFieldSection, aFailedCreateGivesNoView)
{
    SimSections sections;
    sections.setFailing (stereoFieldSectionName, true);
    EXPECT_FALSE (openStereoFieldSection (sections, InitialisingSide::helper));
}
