#pragma once

#include "plugin/processor/ProcessorSide.h"

// A processor reduced to what the tick's helpers read of it.
class FakeProcessorSide : public ProcessorSide
{
public:
    bool isBSelected() const override { return bSelected; }
    bool isBypassedByHost() const override { return bypassed; }
    juce::var getStateProperty (const juce::Identifier& name, const juce::var& defaultValue) const override
    {
        return state.getWithDefault (name, defaultValue);
    }
    void set (const char* name, const juce::var& value) { state.set (name, value); }

    bool bSelected = false;
    bool bypassed = false;
    juce::NamedValueSet state;
};
