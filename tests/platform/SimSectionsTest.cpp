/*
 * Exercises the simulated named shared-memory sections. createOrOpen gives the first caller zeroed
 * memory and later callers views of the same bytes. openExisting works only while some view holds
 * the section and the asked size fits. A section vanishes with its last view, failure can be
 * injected per name, views stay usable after the SimSections object is gone, and the memory is
 * 8-byte aligned.
 */
#include "platform/sim/SimSections.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using platform::sim::SimSections;

constexpr char name[] = "Local\\SimSectionsTest";

// A zero-size view counts as all zero, since the loop then checks nothing.
bool allZero (platform::SectionView& view)
{
    const auto* bytes = static_cast<const unsigned char*> (view.data());
    for (std::size_t i = 0; i < view.size(); ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

TEST (SimSections, FirstCreatorGetsZeroedMemoryAndLaterOnesShareIt)
{
    SimSections sections;
    auto first = sections.createOrOpen (name, 64);
    ASSERT_NE (first.view, nullptr);
    EXPECT_FALSE (first.alreadyExisted);
    EXPECT_EQ (first.view->size(), 64u);
    EXPECT_TRUE (allZero (*first.view));
    std::memset (first.view->data(), 0x5a, 64);

    auto second = sections.createOrOpen (name, 64);
    ASSERT_NE (second.view, nullptr);
    EXPECT_TRUE (second.alreadyExisted);
    EXPECT_EQ (static_cast<unsigned char*> (second.view->data())[63], 0x5a);
    // Both the creator's view and the second caller's view count as holders of the section.
    EXPECT_EQ (sections.viewCount (name), 2);
}

TEST (SimSections, SectionIsGoneWhenTheLastViewIsDestroyed)
{
    SimSections sections;
    auto first = sections.createOrOpen (name, 32);
    auto opened = sections.openExisting (name, 32);
    ASSERT_NE (opened, nullptr);
    std::memset (first.view->data(), 1, 32);

    // Dropping the creator's view alone keeps the section, because the opened view still holds it.
    // Only the last reset removes the section and its 1s, so the next createOrOpen reports a fresh
    // section with zeroed memory.
    first.view.reset();
    EXPECT_TRUE (sections.exists (name));
    opened.reset();
    EXPECT_FALSE (sections.exists (name));
    EXPECT_EQ (sections.viewCount (name), 0);
    EXPECT_EQ (sections.openExisting (name, 32), nullptr);

    auto fresh = sections.createOrOpen (name, 32);
    ASSERT_NE (fresh.view, nullptr);
    EXPECT_FALSE (fresh.alreadyExisted);
    EXPECT_TRUE (allZero (*fresh.view));
}

TEST (SimSections, OpenExistingNeedsAHolderAndEnoughSize)
{
    SimSections sections;
    EXPECT_FALSE (sections.exists (name));
    EXPECT_EQ (sections.openExisting (name, 16), nullptr);

    auto held = sections.createOrOpen (name, 16);
    // Asking for 17 of the 16 held bytes fails, while 8 maps the start of the same memory, as the
    // equal data pointers show.
    EXPECT_EQ (sections.openExisting (name, 17), nullptr);
    auto smaller = sections.openExisting (name, 8);
    ASSERT_NE (smaller, nullptr);
    EXPECT_EQ (smaller->size(), 8u);
    EXPECT_EQ (smaller->data(), held.view->data());
}

TEST (SimSections, CreatingLargerThanTheHeldSectionFailsAndSmallerMapsTheAskedSize)
{
    SimSections sections;
    auto held = sections.createOrOpen (name, 16);

    // A too-large create still reports alreadyExisted, so a caller can tell a size clash from a
    // missing section.
    auto larger = sections.createOrOpen (name, 32);
    EXPECT_EQ (larger.view, nullptr);
    EXPECT_TRUE (larger.alreadyExisted);

    auto smaller = sections.createOrOpen (name, 8);
    ASSERT_NE (smaller.view, nullptr);
    EXPECT_TRUE (smaller.alreadyExisted);
    EXPECT_EQ (smaller.view->size(), 8u);
}

TEST (SimSections, InjectedFailureRefusesCreateAndOpenButKeepsHeldViews)
{
    SimSections sections;
    auto held = sections.createOrOpen (name, 16);
    static_cast<unsigned char*> (held.view->data())[0] = 7;

    // Failure blocks new views of this name only: the held view keeps its byte 7, exists stays
    // true, and another name still creates.
    sections.setFailing (name, true);
    EXPECT_EQ (sections.createOrOpen (name, 16).view, nullptr);
    EXPECT_EQ (sections.openExisting (name, 16), nullptr);
    EXPECT_TRUE (sections.exists (name));
    EXPECT_EQ (static_cast<unsigned char*> (held.view->data())[0], 7);

    EXPECT_NE (sections.createOrOpen ("Local\\Other", 16).view, nullptr);

    sections.setFailing (name, false);
    EXPECT_NE (sections.openExisting (name, 16), nullptr);
}

TEST (SimSections, ViewsOutliveTheirSectionsObject)
{
    std::unique_ptr<platform::SectionView> view;
    {
        SimSections sections;
        // The view is kept past the end of its SimSections object, and writing all its bytes
        // afterwards must still work.
        view = sections.createOrOpen (name, 16).view;
    }
    ASSERT_NE (view, nullptr);
    std::memset (view->data(), 3, view->size());
}

TEST (SimSections, MemoryIsAlignedForEightByteAtomics)
{
    SimSections sections;
    auto created = sections.createOrOpen (name, 24);
    // The view's data address must be a multiple of 8, so that 8-byte atomics can be placed in the
    // section.
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (created.view->data()) % 8, 0u);
}
} // namespace
