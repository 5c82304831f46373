#pragma once

#include <juce_core/juce_core.h>

// An object answer's keys in their order, joined by commas.
inline juce::String keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* dynamic = object.getDynamicObject())
        for (const auto& property : dynamic->getProperties())
            keys.add (property.name.toString());
    return keys.joinIntoString (",");
}
