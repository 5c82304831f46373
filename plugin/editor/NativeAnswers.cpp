/*
 * Posts an answer to the message thread and gives it to the completion only while the page's alive
 * flag still reads true.
 */
#include "plugin/editor/NativeAnswers.h"

#include <juce_events/juce_events.h>

void natives::answerLater (PageAliveFlag pageAlive, Completion completion, juce::var answer)
{
    juce::MessageManager::callAsync ([pageAlive = std::move (pageAlive), completion = std::move (completion), answer]() mutable {
        if (pageAlive != nullptr && pageAlive->load())
            completion (std::move (answer));
    });
}
