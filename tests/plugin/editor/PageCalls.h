#pragma once

#include "plugin/editor/NativeReply.h"
#include "tests/plugin/editor/PostedMessages.h"

#include <chrono>
#include <memory>
#include <vector>

// The page's side of native calls: the flag of the page showing now and the
// answers its completions received, in order.
struct PageCalls
{
    PageAliveFlag pageAlive = std::make_shared<std::atomic<bool>> (true);
    std::vector<juce::var> answers;

    // The reply one call owes this page.
    NativeReply reply()
    {
        return NativeReply ([this] (juce::var answer) { answers.push_back (std::move (answer)); }, pageAlive);
    }

    // The page is rebuilt: answers owed to the old one must not arrive.
    void rebuild()
    {
        pageAlive->store (false);
        pageAlive = std::make_shared<std::atomic<bool>> (true);
    }

    // Runs the message thread until `count` answers arrived (real time).
    bool waitForAnswers (size_t count, std::chrono::milliseconds timeout = std::chrono::seconds (20))
    {
        return deliverPostedMessagesUntil ([this, count] { return answers.size() >= count; }, timeout);
    }
};
