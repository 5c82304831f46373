/*
 * Tests AudioReadSection, which holds a mapped shared section that the audio thread reads between
 * beginRead and endRead while the message thread swaps in new views with replace. letGoOfUnread
 * releases replaced views, but only those no read still holds. Views come from simulated named
 * sections whose open views SimSections.viewCount counts. Each view carries the stereo-field magic
 * so a reader can tell it meets a valid view.
 */
#include "plugin/processor/AudioReadSection.h"

#include "platform/sim/SimSections.h"
#include "shared/SharedField.h"
#include "shared/StereoFieldSection.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace
{
using Section = shared::StereoFieldSection;

class AudioReadSectionTest : public ::testing::Test
{
protected:
    static std::string nameOf (int view) { return "Local\\AudioReadView" + std::to_string (view); }

    shared::MappedSection<Section> mapped (int view)
    {
        auto mapping = shared::MappedSection<Section>::adopt (sections.createOrOpen (nameOf (view), sizeof (Section)).view);
        shared::storeShared (mapping->magic, shared::stereoFieldMagic);
        return mapping;
    }

    platform::sim::SimSections sections;
    AudioReadSection<Section> audio;
};

TEST_F (AudioReadSectionTest, AReplacedViewStaysWhileTheAudioThreadReadsItAndGoesAfterwards)
{
    audio.replace (mapped (1));
    auto* reading = audio.beginRead();
    ASSERT_EQ (reading, audio.get());

    audio.replace (mapped (2));
    // View 1 is still being read, so letting go of unread views keeps it open and readable; only
    // after endRead does the next letGoOfUnread close it.
    audio.letGoOfUnread();
    EXPECT_EQ (sections.viewCount (nameOf (1)), 1);
    EXPECT_EQ (shared::loadShared (reading->magic), shared::stereoFieldMagic);

    audio.endRead();
    audio.letGoOfUnread();
    EXPECT_EQ (sections.viewCount (nameOf (1)), 0);
    EXPECT_EQ (sections.viewCount (nameOf (2)), 1);
    EXPECT_EQ (audio.beginRead(), audio.get());
    audio.endRead();
}

TEST_F (AudioReadSectionTest, ViewsReplacedOverAndOverAreNotKept)
{
    for (int view = 0; view < 1000; ++view)
    {
        audio.replace (mapped (view));
        audio.letGoOfUnread();
    }
    int held = 0;
    for (int view = 0; view < 1000; ++view)
        held += sections.viewCount (nameOf (view));
    // After 1000 replacements, each followed by letGoOfUnread, only the last view remains open;
    // takeOver then hands it out and leaves the holder empty.
    EXPECT_EQ (held, 1);

    const auto kept = audio.takeOver();
    EXPECT_NE (kept.get(), nullptr);
    EXPECT_EQ (audio.get(), nullptr);
    EXPECT_EQ (sections.viewCount (nameOf (999)), 1);
}

// The audio thread reads block after block while the message thread maps
// view after view: no read meets a view that was let go.
TEST_F (AudioReadSectionTest, TheAudioThreadNeverReadsAViewThatWasLetGo)
{
    audio.replace (mapped (0));
    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    std::atomic<int> foreign { 0 };
    std::thread audioThread ([&] {
        while (! stop.load())
        {
            if (auto* section = audio.beginRead())
            {
                foreign += shared::loadShared (section->magic) == shared::stereoFieldMagic ? 0 : 1;
                ++reads;
            }
            audio.endRead();
        }
    });
    // Replacing starts only once the audio thread has read at least once, so the 19999 swaps
    // overlap live reads; any read that finds a wrong magic counts as foreign.
    EXPECT_TRUE (testsupport::eventually ([&] { return reads.load() > 0; }));
    for (int view = 1; view < 20000; ++view)
    {
        audio.replace (mapped (view));
        audio.letGoOfUnread();
    }
    stop = true;
    audioThread.join();
    EXPECT_EQ (foreign.load(), 0);
}
} // namespace
