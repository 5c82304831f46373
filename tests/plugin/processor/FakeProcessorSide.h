/*
 * Stands in for the processor where the tick's helpers read it. Selection and bypass are plain
 * fields, state properties come from a NamedValueSet filled by set(), and the two requests only
 * clear the selection or bump counters that tests read back.
 */
#pragma once

#include "plugin/processor/ProcessorSide.h"

// A processor reduced to what the tick's helpers read of it and ask of it.
class FakeProcessorSide : public ProcessorSide
{
public:
    bool isBSelected() const override { return bSelected; }
    bool isBypassedByHost() const override { return bypassed; }
    juce::var getStateProperty (const juce::Identifier& name, const juce::var& defaultValue) const override
    {
        return state.getWithDefault (name, defaultValue);
    }
    void selectANotifyingHost() override
    {
        bSelected = false;
        ++aSelectionsNotified;
    }
    void requestSwitchUpdate() override { ++switchUpdatesRequested; }
    void set (const char* name, const juce::var& value) { state.set (name, value); }

    bool bSelected = false;
    bool bypassed = false;
    int aSelectionsNotified = 0;
    int switchUpdatesRequested = 0;
    juce::NamedValueSet state;
};
