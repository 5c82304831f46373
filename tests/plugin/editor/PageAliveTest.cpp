/*
 * Tests NativeReply, which hands an answer to a web view completion later, through the message
 * loop, and only while the page-alive flag it was given still reads true. CompletionProbe counts
 * delivered answers in shared counters whose use counts also show how many completion copies are
 * still alive. pumpMessagesFor drives the Linux message loop by hand for a fixed time.
 */
#include "plugin/editor/NativeReply.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <latch>

// JUCE's own step of the Linux message loop (not in its public headers).
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
void pumpMessagesFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    // Dispatching with true returns false when nothing is pending, so the loop sleeps 1 ms instead
    // of spinning.
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// Counts answers and notices when the completion object is destroyed.
struct CompletionProbe
{
    std::shared_ptr<int> answers = std::make_shared<int> (0);
    std::shared_ptr<juce::var> lastAnswer = std::make_shared<juce::var>();

    juce::WebBrowserComponent::NativeFunctionCompletion completion()
    {
        return [answers = answers, lastAnswer = lastAnswer] (juce::var value) {
            ++*answers;
            *lastAnswer = std::move (value);
        };
    }
    // The probe's own references plus those still held by completions.
    long holders() const { return answers.use_count() - 1; }
};

class PageAliveTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceRuntime;
};

TEST_F (PageAliveTest, ALaterAnswerReachesAnAlivePage)
{
    CompletionProbe probe;
    auto flag = std::make_shared<std::atomic<bool>> (true);
    NativeReply (probe.completion(), flag).later ("answer");
    // later posts the answer, so nothing arrives until messages are pumped.
    EXPECT_EQ (*probe.answers, 0);
    pumpMessagesFor (50);
    EXPECT_EQ (*probe.answers, 1);
    EXPECT_EQ (*probe.lastAnswer, juce::var ("answer"));
}

// The answer of a worker that finishes after the page was rebuilt is dropped,
// and the completion is destroyed uncalled.
TEST_F (PageAliveTest, AnAnswerArrivingAfterARebuildIsNeverDelivered)
{
    CompletionProbe probe;
    auto oldPage = std::make_shared<std::atomic<bool>> (true);
    std::latch rebuilt (1), posted (1);
    {
        NativeReply reply (probe.completion(), oldPage);
        // Once this block ends, the worker holds the only copy of the reply, and it answers only
        // after the old page's flag has been cleared.
        ASSERT_TRUE (startDetachedTask ([reply, &rebuilt, &posted] {
            rebuilt.wait();
            reply.later (true);
            posted.count_down();
        }));
    }
    oldPage->store (false);
    auto newPage = std::make_shared<std::atomic<bool>> (true);
    rebuilt.count_down();
    posted.wait();
    pumpMessagesFor (50);
    EXPECT_EQ (*probe.answers, 0);
    // The dropped completion may outlive the pump above, so this pumps for up to another 100 × 10
    // ms until no copy of it is held.
    for (int i = 0; i < 100 && probe.holders() > 0; ++i)
        pumpMessagesFor (10);
    EXPECT_EQ (probe.holders(), 0);
    EXPECT_TRUE (newPage->load());
}

TEST_F (PageAliveTest, TwoPagesHaveTheirOwnFlags)
{
    CompletionProbe first, second;
    auto firstPage = std::make_shared<std::atomic<bool>> (true);
    auto secondPage = std::make_shared<std::atomic<bool>> (true);
    NativeReply (first.completion(), firstPage).later (1);
    NativeReply (second.completion(), secondPage).later (2);
    // The first flag is cleared after both answers were posted, so the flag is read at delivery,
    // not when later is called.
    firstPage->store (false);
    pumpMessagesFor (50);
    EXPECT_EQ (*first.answers, 0);
    EXPECT_EQ (*second.answers, 1);
}

TEST_F (PageAliveTest, ANothingAnswerIsJsonNull)
{
    CompletionProbe probe;
    NativeReply (probe.completion(), std::make_shared<std::atomic<bool>> (true)).nothing();
    EXPECT_TRUE (probe.lastAnswer->isVoid());
    EXPECT_EQ (juce::JSON::toString (*probe.lastAnswer), "null");
}
} // namespace
