#include "host/MessagePump.h"

// JUCE's own step of its Linux message loop. runDispatchLoopUntil, built on
// it, exists only in builds with modal loops, which ours are not.
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace pluginhost
{
void pumpMessages (int milliseconds)
{
    static const std::atomic<bool> never { false };
    pumpMessages (milliseconds, never);
}

void pumpMessages (int milliseconds, const std::atomic<bool>& stop)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    do
    {
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    } while (! stop && juce::Time::getMillisecondCounter() < end);
}
} // namespace pluginhost
