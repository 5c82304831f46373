#pragma once

#include <atomic>
#include <functional>
#include <memory>

// How work reaches the message thread later: posted at once, or after a delay.
// The plug-in uses JUCE's message loop; tests run what is due by hand.
class MessageDispatcher
{
public:
    virtual ~MessageDispatcher() = default;

    // Any thread.
    virtual void callAsync (std::function<void()> work) = 0;
    virtual void callAfterDelay (int milliseconds, std::function<void()> work) = 0;
};

class JuceMessageDispatcher : public MessageDispatcher
{
public:
    void callAsync (std::function<void()> work) override;
    void callAfterDelay (int milliseconds, std::function<void()> work) override;
};

// A callback for a worker thread: it posts `handle` with the answer to the
// message thread, where it runs while the owner's alive token holds. It holds
// the dispatcher itself, so it may outlive the owner and its environment.
template <typename Answer, typename Handler>
std::function<void (Answer)> answerOnMessageThread (std::shared_ptr<MessageDispatcher> dispatcher,
                                                    std::shared_ptr<std::atomic<bool>> alive, Handler handle)
{
    return [dispatcher = std::move (dispatcher), alive = std::move (alive), handle = std::move (handle)] (Answer answer)
    {
        dispatcher->callAsync ([alive, handle, answer = std::move (answer)]
                               {
                                   if (alive->load())
                                       handle (answer);
                               });
    };
}
