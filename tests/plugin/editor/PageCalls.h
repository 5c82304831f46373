#pragma once

#include "plugin/editor/NativeAnswers.h"
#include "tests/plugin/editor/PostedMessages.h"

#include <chrono>
#include <memory>
#include <vector>

// The page's side of native calls: the flag of the page showing now and the
// answers its completions received, in order.
struct PageCalls
{
    natives::PageAliveFlag pageAlive = std::make_shared<std::atomic<bool>> (true);
    std::vector<juce::var> answers;

    natives::Completion completion()
    {
        return [this] (juce::var answer) { answers.push_back (std::move (answer)); };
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
