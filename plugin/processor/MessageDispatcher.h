#pragma once

#include <functional>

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
