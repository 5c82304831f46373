#include "host/MessagePump.h"

// JUCE's own step of its Linux message loop: it waits in poll() on every
// descriptor registered with the event loop (posted messages and timers, the
// X connection, the plug-in's own descriptors) and dispatches what is ready.
// runDispatchLoopUntil, built on it, exists only in builds with modal loops,
// which ours are not.
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace pluginhost
{
namespace
{
// Posts a message once the pump's time is up, so that a wait with nothing
// else to do ends then. Stopped with the pump, so none is left behind.
class WakeAtEnd final : private juce::Timer
{
public:
    explicit WakeAtEnd (juce::uint32 endTime) : end (endTime) { timerCallback(); }
    ~WakeAtEnd() override { stopTimer(); }

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now < end)
            startTimer ((int) (end - now));
        else
            stopTimer();
    }

    const juce::uint32 end;
};
} // namespace

void pumpMessages (int milliseconds)
{
    if (milliseconds <= 0)
    {
        juce::detail::dispatchNextMessageOnSystemQueue (true);
        return;
    }
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    const WakeAtEnd wake (end);
    while (juce::Time::getMillisecondCounter() < end)
        juce::detail::dispatchNextMessageOnSystemQueue (false);
}
} // namespace pluginhost
