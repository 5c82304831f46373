/*
 * Posts late answers to the message thread and runs one-off tasks on detached threads.
 */
#include "plugin/editor/NativeReply.h"

#include <system_error>
#include <thread>

void NativeReply::later (juce::var answer) const
{
    juce::MessageManager::callAsync ([completionCopy = completion, flagCopy = flag, answer = std::move (answer)] {
        if (flagCopy != nullptr && flagCopy->load())
            completionCopy (answer);
    });
}

bool startDetachedTask (std::function<void()> task)
{
    auto owned = std::make_unique<std::function<void()>> (std::move (task));
    try
    {
        // A failed thread start throws std::system_error, and the task is then destroyed without
        // running.
        std::thread ([job = std::move (owned)] { (*job)(); }).detach();
        return true;
    }
    catch (const std::system_error&)
    {
        return false;
    }
}
