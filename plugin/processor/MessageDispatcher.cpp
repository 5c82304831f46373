/*
 * Forwards each dispatcher call to JUCE's message manager or timer, which run the work later on
 * the message thread.
 */
#include "plugin/processor/MessageDispatcher.h"

#include <juce_events/juce_events.h>

void JuceMessageDispatcher::callAsync (std::function<void()> work)
{
    juce::MessageManager::callAsync (std::move (work));
}

void JuceMessageDispatcher::callAfterDelay (int milliseconds, std::function<void()> work)
{
    juce::Timer::callAfterDelay (milliseconds, std::move (work));
}
