#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <utility>

// Shapes shared by the natives' answers.
namespace natives
{
// An object whose properties are set in the order given.
inline juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    for (const auto& [key, value] : properties)
        object->setProperty (key, value);
    return juce::var (object.get());
}

template <typename Values>
juce::var makeNumberArray (const Values& values)
{
    juce::Array<juce::var> array;
    for (const auto value : values)
        array.add ((double) value);
    return array;
}
} // namespace natives
