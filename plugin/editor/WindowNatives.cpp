// The window's size: the page's resize grip and the size presets.
#include "plugin/editor/NativeRegistry.h"
#include "plugin/editor/WindowSizing.h"
#include "plugin/processor/DuoflectProcessor.h"
#include "plugin/processor/SettingsFolder.h"

void addWindowNatives (NativeRegistry& registry)
{
    registry.add ("resizeWindow", [] (const auto& args, EditorBridge& bridge, const NativeReply& reply) {
        reply.now (bridge.resizeWindow (textArgument (args, 0)));
    });
    // The stored number as it is, even when it names no preset.
    registry.add ("getGuiScale", [] (const auto&, EditorBridge& bridge, const NativeReply& reply) {
        reply.now (settings::readIntegerSetting (bridge.platform().folders(), windowsize::defaultPreset, windowsize::presetFileName));
    });
    registry.add ("setGuiScale", [] (const auto& args, EditorBridge& bridge, const NativeReply& reply) {
        reply.now (bridge.setGuiScale (integerArgument (args, 0, windowsize::defaultPreset)));
    });
}
