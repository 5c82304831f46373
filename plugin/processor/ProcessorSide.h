#pragma once

#include <juce_core/juce_core.h>

// What the tick's helpers read of the processor they serve, and the two
// things the A/B switch asks of it; message thread.
class ProcessorSide
{
public:
    virtual ~ProcessorSide() = default;

    virtual bool isBSelected() const = 0;
    // The last block went through the bypassed path, or the host bypasses the
    // plug-in through its own bypass parameter.
    virtual bool isBypassedByHost() const = 0;
    // A root property of the saved state.
    virtual juce::var getStateProperty (const juce::Identifier& name, const juce::var& defaultValue) const = 0;
    // Sets "streamActive" to A as the host would, the listener included.
    virtual void selectANotifyingHost() = 0;
    // Has the A/B switch's side effects run soon on the message thread.
    virtual void requestSwitchUpdate() = 0;
};
