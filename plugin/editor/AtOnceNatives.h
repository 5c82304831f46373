/*
 * Wraps a plain function of the processor as a native that replies at once. One form only reads
 * the processor; the other also receives the call's arguments. Both capture just the function
 * pointer and reach the processor through the bridge on each call.
 */
#pragma once

#include "plugin/editor/NativeRegistry.h"
#include "plugin/processor/DuoflectProcessor.h"

// Registers natives that answer at once from the processor alone.
namespace natives
{
using ProcessorReader = juce::var (*) (DuoflectProcessor&);
using ProcessorCommand = juce::var (*) (DuoflectProcessor&, const juce::Array<juce::var>&);

inline void addAtOnce (NativeRegistry& registry, const char* name, ProcessorReader read)
{
    registry.add (name, [read] (const auto&, EditorBridge& bridge, const NativeReply& reply) { reply.now (read (bridge.processor())); });
}

inline void addAtOnce (NativeRegistry& registry, const char* name, ProcessorCommand command)
{
    registry.add (name, [command] (const auto& args, EditorBridge& bridge, const NativeReply& reply)
                  { reply.now (command (bridge.processor(), args)); });
}
} // namespace natives
