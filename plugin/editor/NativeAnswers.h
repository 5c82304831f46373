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

// The argument at `index` as text, or `fallback` when there are fewer.
inline juce::String textArgument (const juce::Array<juce::var>& args, int index, const juce::String& fallback = {})
{
    return index < args.size() ? args[index].toString() : fallback;
}
} // namespace natives

#include <atomic>
#include <functional>
#include <memory>

namespace natives
{
// The page's completion of one native call (JUCE's NativeFunctionCompletion).
using Completion = std::function<void (juce::var)>;
// True while the page that made a call may still be answered.
using PageAliveFlag = std::shared_ptr<std::atomic<bool>>;

// Hands `answer` to the message thread; there the completion is called only
// while the page that asked is still alive, and dropped uncalled otherwise.
void answerLater (PageAliveFlag pageAlive, Completion completion, juce::var answer);
} // namespace natives
