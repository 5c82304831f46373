#include "host/MessagePump.h"

#include <algorithm>
#include <limits>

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
// Posts a message when the pump's time is up, so that a wait with nothing else
// to do ends then; also every `stopCheckMs` before that, where a signal
// handler's stop flag must end the wait (the handler cannot wake it). Stopped
// with the pump, so none is left behind.
class WakeAtEnd final : private juce::Timer
{
public:
    WakeAtEnd (juce::uint32 endTime, int stopCheckMs) : end (endTime), stopCheck (stopCheckMs) { timerCallback(); }
    ~WakeAtEnd() override { stopTimer(); }

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now < end)
            startTimer (std::min ((int) (end - now), stopCheck));
        else
            stopTimer();
    }

    const juce::uint32 end;
    const int stopCheck;
};

void pumpUntil (int milliseconds, const std::atomic<bool>& stop, int stopCheckMs)
{
    if (milliseconds <= 0)
    {
        juce::detail::dispatchNextMessageOnSystemQueue (true);
        return;
    }
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    const WakeAtEnd wake (end, stopCheckMs);
    while (! stop && juce::Time::getMillisecondCounter() < end)
        juce::detail::dispatchNextMessageOnSystemQueue (false);
}
} // namespace

void pumpMessages (int milliseconds)
{
    static const std::atomic<bool> never { false };
    pumpUntil (milliseconds, never, std::numeric_limits<int>::max());
}

void pumpMessages (int milliseconds, const std::atomic<bool>& stop)
{
    pumpUntil (milliseconds, stop, 100);
}
} // namespace pluginhost
