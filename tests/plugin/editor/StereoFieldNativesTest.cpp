/*
 * Tests the stereo field native and the audio access native. StereoFieldNativesTest gets the
 * process's shared stereo field section through the processor environment. It fills the section
 * with known values, as the helper would, then calls getStereoField. The tests check that "a" is
 * always answered and that "b" appears only when the helper is alive and has published a frame.
 * Further tests check that the section is set up once per process, initialised again on a version
 * mismatch, mapped again when its name now leads elsewhere and not retried after a failed setup.
 * AudioAccessTest checks that status is answered during the call and that other commands are
 * answered later as unsupported, dropped after a page rebuild, or answered at once when no worker
 * starts.
 */
#include "plugin/editor/StereoFieldNatives.h"

#include "shared/SectionInitialisers.h"
#include "tests/plugin/editor/AnswerKeys.h"
#include "tests/plugin/editor/NativesWorld.h"
#include "tests/plugin/editor/PageCalls.h"
#include "tests/plugin/editor/PostedMessages.h"

#include <thread>

namespace
{
class StereoFieldNativesTest : public NativesWorld
{
public:
    // Returns the section pointer held by the processor environment, which is nullptr when setup
    // failed.
    shared::StereoFieldSection* view() { return processor->getEnvironment().stereoFieldSection(); }

    // Bin values rise by one from base. With base -40, bin 0 is -40, bin 3 is -37 and bin 60 is
    // 20. The frame number marks what has been published.
    static void paint (shared::StereoFieldSection& picture, float base, int32_t frame)
    {
        for (int bin = 0; bin < shared::stereoFieldBinCount; ++bin)
            picture.bins[bin] = base + (float) bin;
        picture.correlation = 0.5f;
        picture.width = 0.25f;
        picture.balanceDb = -1.5f;
        picture.levelDb = -18.0f;
        picture.frame = frame;
    }

};

// The first request creates the section with levelDb -100 and frame 0. Asking again returns the
// same pointer. With frame 0, the answer has "a" but no "b".
TEST_F (StereoFieldNativesTest, TheFirstCallCreatesAndInitialisesTheSection)
{
    ASSERT_FALSE (world.sim->sections().exists (shared::stereoFieldSectionName));
    auto* section = view();
    ASSERT_NE (section, nullptr);
    EXPECT_TRUE (shared::holdsLayout (*section));
    EXPECT_EQ (section->levelDb, -100.0f);
    EXPECT_EQ (section->frame, 0);
    EXPECT_EQ (view(), section); // one view for the process

    mapSection();
    publish (displayValues (-14.0f, 0.0f));
    const auto answer = natives::getStereoField (*processor, section);
    EXPECT_TRUE (answer.hasProperty ("a"));
    EXPECT_FALSE (answer.hasProperty ("b"));
}

// "b" needs both a recent publish from the helper and a frame other than 0. Advancing the clock by
// 6000 ms without publishing counts as the helper being gone.
TEST_F (StereoFieldNativesTest, BIsThereWhileTheHelperIsAliveAndHasPublished)
{
    struct Case
    {
        const char* name;
        int32_t frame;
        bool helperAlive;
        bool hasB;
    };
    const Case cases[] = {
        { "frame 5, helper alive", 5, true, true },
        { "frame 0, helper alive", 0, true, false },
        { "frame 5, helper gone", 5, false, false },
    };
    mapSection();
    auto* section = view();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        paint (*section, -40.0f, c.frame);
        if (c.helperAlive)
            publish (displayValues (-14.0f, 0.0f));
        else
            world.sim->clock().advanceMs (6000.0);

        const auto answer = natives::getStereoField (*processor, section);
        ASSERT_EQ (answer.hasProperty ("b"), c.hasB);
        if (c.hasB)
        {
            const auto b = answer["b"];
            ASSERT_EQ (b["bins"].size(), 61);
            EXPECT_EQ ((double) b["bins"][0], -40.0);
            EXPECT_EQ ((double) b["bins"][60], 20.0);
            EXPECT_EQ ((double) b["correlation"], 0.5);
            EXPECT_EQ ((double) b["width"], 0.25);
            EXPECT_EQ ((double) b["balanceDb"], -1.5);
            EXPECT_EQ ((double) b["levelDb"], -18.0);
            EXPECT_EQ (b["frame"], juce::var (c.frame));
        }
    }
}

// Each call raises analysisRequest by one on the processor's own analyser and on the section. A
// call with a null section still raises it on the processor's side, to 4.
TEST_F (StereoFieldNativesTest, EveryCallAsksBothAnalysersToKeepGoing)
{
    auto* section = view();
    paint (processor->aStereoField, 1.0f, 9);
    for (int call = 1; call <= 3; ++call)
    {
        const auto answer = natives::getStereoField (*processor, section);
        EXPECT_EQ (processor->aStereoField.analysisRequest, call);
        EXPECT_EQ (section->analysisRequest, call);
        // Bin 2 painted with base 1.0 gives 1 + 2 = 3.
        EXPECT_EQ ((double) answer["a"]["bins"][2], 3.0);
        EXPECT_EQ (answer["a"]["frame"], juce::var (9));
    }
    natives::getStereoField (*processor, nullptr);
    EXPECT_EQ (processor->aStereoField.analysisRequest, 4);
}

// A section already made by the helper at the current version keeps its frame 77, levelDb -18 and
// bin 3 of -37. A section at another version is reset to the defaults. Either way its version ends
// up current.
TEST_F (StereoFieldNativesTest, OnlyASectionInAnotherLayoutIsInitialisedAgain)
{
    struct Case
    {
        const char* name;
        uint32_t version;
        bool kept;
    };
    const Case cases[] = { { "this layout", shared::stereoFieldVersion, true }, { "another version", 2, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A process of its own: the view is set up once per process.
        const auto sim = std::make_shared<platform::sim::SimPlatform>();
        ProcessorEnvironment process (sim, nullptr);

        // The helper's section, from before this process asked for it.
        auto created = sim->sections().createOrOpen (shared::stereoFieldSectionName, shared::stereoFieldSectionSize);
        auto& helperSide = *static_cast<shared::StereoFieldSection*> (created.view->data());
        shared::initialiseStereoFieldSection (helperSide, shared::InitialisingSide::helper);
        paint (helperSide, -40.0f, 77);
        helperSide.version = c.version;

        auto* section = process.stereoFieldSection();
        ASSERT_NE (section, nullptr);
        EXPECT_EQ (section->frame, c.kept ? 77 : 0);
        EXPECT_EQ (section->levelDb, c.kept ? -18.0f : -100.0f);
        EXPECT_EQ (section->bins[3], c.kept ? -37.0f : 0.0f);
        EXPECT_EQ (section->version, shared::stereoFieldVersion);
    }
}

// Another program deleted or replaced the section's file: the process maps
// the section the name leads to now, where the helper publishes, and keeps
// the view it has while no new one can be made.
TEST_F (StereoFieldNativesTest, ASectionNoLongerUnderItsNameIsMappedAnew)
{
    mapSection();
    publish (displayValues (-14.0f, 0.0f));
    auto* replaced = view();
    ASSERT_NE (replaced, nullptr);
    // With the name removed and new mapping failing, the view keeps returning the old pointer
    // instead of nullptr.
    world.sim->sections().removeName (shared::stereoFieldSectionName);
    world.sim->sections().setFailing (shared::stereoFieldSectionName, true);
    EXPECT_EQ (view(), replaced);
    world.sim->sections().setFailing (shared::stereoFieldSectionName, false);

    // Once mapping works again, the helper creates a new section. The next view maps it, so "b"
    // shows frame 12, the helper side sees one analysis request and the name has two views.
    auto created = world.sim->sections().createOrOpen (shared::stereoFieldSectionName, shared::stereoFieldSectionSize);
    auto& helperSide = *static_cast<shared::StereoFieldSection*> (created.view->data());
    shared::initialiseStereoFieldSection (helperSide, shared::InitialisingSide::helper);
    paint (helperSide, -40.0f, 12);

    const auto answer = natives::getStereoField (*processor, view());
    ASSERT_TRUE (answer.hasProperty ("b"));
    EXPECT_EQ (answer["b"]["frame"], juce::var (12));
    EXPECT_EQ (helperSide.analysisRequest, 1);
    EXPECT_EQ (world.sim->sections().viewCount (shared::stereoFieldSectionName), 2);
}

// After one failed setup, the failure is remembered, so even once mapping works again the view
// stays nullptr. The answer still carries "a".
TEST_F (StereoFieldNativesTest, AFailedSetUpIsNotRetried)
{
    world.sim->sections().setFailing (shared::stereoFieldSectionName, true);
    EXPECT_EQ (view(), nullptr);
    world.sim->sections().setFailing (shared::stereoFieldSectionName, false);
    EXPECT_EQ (view(), nullptr);
    const auto answer = natives::getStereoField (*processor, view());
    EXPECT_TRUE (answer.hasProperty ("a"));
    EXPECT_FALSE (answer.hasProperty ("b"));
}

class AudioAccessTest : public NativesWorld
{
public:
    // Defaults to startDetachedTask. Tests pass their own starters to control when the worker runs
    // or whether it starts at all.
    void call (const juce::Array<juce::var>& arguments, const natives::DetachedStarter& starter = startDetachedTask)
    {
        natives::audioAccess (*processor, arguments, page.reply(), starter);
    }

    PageCalls page;
    // Shorthand for the page's recorded answers.
    std::vector<juce::var>& answers = page.answers;
};

// Status is answered during the call, with its keys in this order. blocks and peak come from the
// published packetCount and packetPeak. With streamActive set to 1, bSelected is true.
TEST_F (AudioAccessTest, StatusIsAnsweredAtOnce)
{
    mapSection();
    auto values = displayValues (-14.0f, 0.0f);
    values.packetCount = 321;
    values.packetPeak = 0.125f;
    publish (values, 1);
    ProcessorWorld::setParameter (*processor, "streamActive", 1.0f);

    call (args ({ "status", true }));
    ASSERT_EQ (answers.size(), 1u);
    EXPECT_EQ (keysOf (answers[0]), "available,status,blocks,peak,bSelected");
    EXPECT_TRUE ((bool) answers[0]["available"]);
    EXPECT_EQ ((int) answers[0]["status"], 1);
    EXPECT_EQ ((double) answers[0]["blocks"], 321.0);
    EXPECT_EQ ((double) answers[0]["peak"], 0.125);
    EXPECT_TRUE ((bool) answers[0]["bSelected"]);
}

// Command names are case sensitive ("Status"), and a missing or numeric command is also
// unsupported. Each answer arrives only through posted messages, as an object whose single
// property is supported false.
TEST_F (AudioAccessTest, EveryOtherCommandIsAnsweredLaterAsUnsupported)
{
    const juce::Array<juce::var> commands[] = { {}, args ({ "Status" }), args ({ "inspect" }), args ({ "reset", true }),
                                                args ({ "request" }), args ({ 5 }) };
    for (const auto& command : commands)
    {
        answers.clear();
        call (command);
        EXPECT_TRUE (answers.empty()); // never during the call
        ASSERT_TRUE (deliverPostedMessagesUntil ([this] { return ! answers.empty(); }, std::chrono::seconds (10)));
        ASSERT_EQ (answers.size(), 1u);
        EXPECT_FALSE ((bool) answers[0]["supported"]);
        EXPECT_EQ (answers[0].getDynamicObject()->getProperties().size(), 1);
    }
}

// The starter runs the work on a thread and joins it, so the answer is posted before the rebuild.
// The rebuilt page must never receive it.
TEST_F (AudioAccessTest, AnAnswerOwedToARebuiltPageIsDropped)
{
    // The worker has posted its answer before the page goes away.
    call (args ({ "inspect" }), [] (std::function<void()> work) {
        std::thread (std::move (work)).join();
        return true;
    });
    page.rebuild();
    deliverPostedMessages();
    EXPECT_TRUE (answers.empty());
}

// When the starter reports that the worker cannot start, the unsupported answer comes during the
// call and nothing is posted later.
TEST_F (AudioAccessTest, AWorkerThatCannotStartIsAnsweredAtOnce)
{
    call (args ({ "inspect" }), [] (std::function<void()>) { return false; });
    ASSERT_EQ (answers.size(), 1u);
    EXPECT_FALSE ((bool) answers[0]["supported"]);
    deliverPostedMessages();
    EXPECT_EQ (answers.size(), 1u);
}
} // namespace
