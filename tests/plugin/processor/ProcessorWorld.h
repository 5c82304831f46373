/*
 * Builds a DuoflectProcessor over a simulated platform, with JUCE's GUI runtime initialised on the
 * calling thread, and sets parameters by plain value.
 */
#pragma once

#include "plugin/processor/DuoflectProcessor.h"

#include "platform/AacTransform.h"
#include "platform/sim/SimPlatform.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A processor over the simulated world, on a JUCE message thread (this one).
struct ProcessorWorld
{
    // Declared first, so JUCE is up before the other members are built and is torn down after
    // them.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    std::shared_ptr<platform::sim::SimPlatform> sim = std::make_shared<platform::sim::SimPlatform>();
    std::shared_ptr<ProcessorEnvironment> environment =
        std::make_shared<ProcessorEnvironment> (sim, [] { return platform::makeLinuxAacTransforms(); });

    std::unique_ptr<DuoflectProcessor> makeProcessor() { return std::make_unique<DuoflectProcessor> (environment); }

    static juce::RangedAudioParameter& parameter (DuoflectProcessor& processor, const char* id)
    {
        return *processor.parameters.getParameter (id);
    }

    static void setParameter (DuoflectProcessor& processor, const char* id, float plainValue)
    {
        auto& p = parameter (processor, id);
        // The plain value is mapped into the parameter's 0 to 1 range before the host is notified.
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
    }
};
