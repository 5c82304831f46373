/*
 * Exercises attachExistingReferenceMeter and attachExistingSondrelix against simulated named
 * sections and mutexes. The fixture creates the peer's section and writes its header words
 * directly. Each test then attaches and checks the outcome, whether the attachment keeps a view,
 * how many views of the section remain, and whether the client mutex was created and is held. The
 * mutex pointer is passed by reference and outlives a single call, so a later attach can find it
 * already set. For the sondrelix section the attach may also rewrite the path sequence word.
 */
#include "shared/ClientAttach.h"

#include "platform/sim/SimMutexes.h"
#include "platform/sim/SimSections.h"
#include "shared/SectionInitialisers.h"
#include "shared/SingletonMutexes.h"
#include "tests/shared/SectionBytes.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace shared;
using platform::sim::SimMutexes;
using platform::sim::SimSections;
using sectiontest::readAt;
using sectiontest::writeAt;

namespace
{
struct ClientAttach : ::testing::Test
{
    // The client plug-in's own view, as its creator leaves it.
    std::unique_ptr<platform::SectionView> createMeterSection (uint32_t version)
    {
        // Writes the header words at bytes 0 and 4. As the tests show, version 5 is accepted and
        // version 4 is rejected.
        auto view = sections.createOrOpen (referenceMeterSectionName, referenceMeterSectionSize).view;
        writeAt<uint32_t> (view->data(), 0, 0x44464C30);
        writeAt<uint32_t> (view->data(), 4, version);
        return view;
    }

    std::unique_ptr<platform::SectionView> createSondrelixSection (uint32_t pathSequence)
    {
        // The path sequence word sits at byte 57344, and version 14 is the accepted one.
        auto view = sections.createOrOpen (sondrelixSectionName, sondrelixSectionSize).view;
        writeAt<uint32_t> (view->data(), 0, 0x53445831);
        writeAt<uint32_t> (view->data(), 4, 14);
        writeAt<uint32_t> (view->data(), 57344, pathSequence);
        return view;
    }

    SimSections sections;
    SimMutexes mutexes;
    // Set by the attach when it creates the client mutex. It stays null when no section exists,
    // when another holder owns the mutex, or when the mutex cannot be created.
    std::unique_ptr<platform::NamedMutex> clientMutex;
};
} // namespace

TEST_F (ClientAttach, noSectionMeansNoAttachAndNoMutex)
{
    auto attachment = attachExistingReferenceMeter (sections, mutexes, clientMutex);
    EXPECT_EQ (attachment.outcome, AttachOutcome::noSection);
    EXPECT_FALSE (attachment.section);
    EXPECT_FALSE (mutexes.isHeld (referenceMeterClientMutexName));
    EXPECT_EQ (clientMutex, nullptr);
}

TEST_F (ClientAttach, aSectionInTheKnownLayoutIsKeptAndTheClientMutexHeld)
{
    auto plugin = createMeterSection (5);
    auto attachment = attachExistingReferenceMeter (sections, mutexes, clientMutex);
    ASSERT_EQ (attachment.outcome, AttachOutcome::attached);
    ASSERT_TRUE (attachment.section);
    // The kept section is the very memory of the peer's view.
    EXPECT_EQ (static_cast<void*> (attachment.section.get()), plugin->data());
    EXPECT_NE (clientMutex, nullptr);
    EXPECT_TRUE (mutexes.isHeld (referenceMeterClientMutexName));
}

TEST_F (ClientAttach, anOlderHelperHoldingTheMutexKeepsTheSection)
{
    auto plugin = createMeterSection (5);
    // Another holder already owns the client mutex.
    auto olderHelper = mutexes.createOwned (referenceMeterClientMutexName);

    auto attachment = attachExistingReferenceMeter (sections, mutexes, clientMutex);
    EXPECT_EQ (attachment.outcome, AttachOutcome::olderHelper);
    EXPECT_FALSE (attachment.section);
    EXPECT_EQ (clientMutex, nullptr);
    // Only the peer's own view remains, so the attach gave up the view it opened.
    EXPECT_EQ (sections.viewCount (referenceMeterSectionName), 1);
}

TEST_F (ClientAttach, aWrongLayoutDropsTheViewAndALaterAttachSucceedsWithTheMutexAlreadyHeld)
{
    auto plugin = createMeterSection (4);
    auto first = attachExistingReferenceMeter (sections, mutexes, clientMutex);
    EXPECT_EQ (first.outcome, AttachOutcome::wrongLayout);
    EXPECT_FALSE (first.section);
    EXPECT_EQ (sections.viewCount (referenceMeterSectionName), 1);
    // The mutex was taken before the layout was judged, and it stays held although the section was
    // dropped.
    EXPECT_NE (clientMutex, nullptr);

    writeAt<uint32_t> (plugin->data(), 4, 5);
    // clientMutex is already set here, and the attach succeeds with the mutex it already holds.
    auto second = attachExistingReferenceMeter (sections, mutexes, clientMutex);
    EXPECT_EQ (second.outcome, AttachOutcome::attached);
}

TEST_F (ClientAttach, aMutexThatCannotBeCreatedDoesNotBlockTheAttach)
{
    auto plugin = createMeterSection (5);
    // Creating the mutex fails, yet the attach keeps the section and leaves clientMutex null.
    mutexes.setFailing (referenceMeterClientMutexName, true);
    auto attachment = attachExistingReferenceMeter (sections, mutexes, clientMutex);
    EXPECT_EQ (attachment.outcome, AttachOutcome::attached);
    EXPECT_EQ (clientMutex, nullptr);
}

TEST_F (ClientAttach, aSectionThatCannotBeMappedIsAMapFailure)
{
    auto plugin = createMeterSection (5);
    sections.setFailing (referenceMeterSectionName, true);
    auto attachment = attachExistingReferenceMeter (sections, mutexes, clientMutex);
    EXPECT_EQ (attachment.outcome, AttachOutcome::mapFailed);
    EXPECT_FALSE (attachment.section);
}

TEST_F (ClientAttach, sondrelixAttachClosesAnOddPathSequenceAndLeavesAnEvenOne)
{
    struct Case
    {
        uint32_t before, after;
    };
    // An odd sequence is stepped to the next even value and an even one is left alone. 0xFFFFFFFF
    // is odd and wraps to 0.
    for (const Case c : { Case { 7, 8 }, Case { 8, 8 }, Case { 0xFFFFFFFF, 0 } })
    {
        // A new pointer each round, so no round reuses the mutex of the round before.
        std::unique_ptr<platform::NamedMutex> sondrelixMutex;
        auto sibling = createSondrelixSection (c.before);
        auto attachment = attachExistingSondrelix (sections, mutexes, sondrelixMutex);
        ASSERT_EQ (attachment.outcome, AttachOutcome::attached);
        EXPECT_EQ (readAt<uint32_t> (sibling->data(), 57344), c.after) << c.before;
        EXPECT_TRUE (mutexes.isHeld (sondrelixClientMutexName));
    }
}

TEST_F (ClientAttach, sondrelixInAnotherVersionIsNotKeptAndItsSequenceNotTouched)
{
    auto sibling = createSondrelixSection (3);
    // Version 13 differs from the 14 the attach expects.
    writeAt<uint32_t> (sibling->data(), 4, 13);
    std::unique_ptr<platform::NamedMutex> sondrelixMutex;
    auto attachment = attachExistingSondrelix (sections, mutexes, sondrelixMutex);
    EXPECT_EQ (attachment.outcome, AttachOutcome::wrongLayout);
    // In the wrong layout the odd sequence 3 is left as it was.
    EXPECT_EQ (readAt<uint32_t> (sibling->data(), 57344), 3u);
}
