// The guided tour: whether to show it, that it was seen, and giving it up.
#include "plugin/editor/NativeRegistry.h"
#include "plugin/editor/TutorialState.h"

void addTutorialNatives (NativeRegistry& registry)
{
    registry.add ("beginTutorial", [] (const auto& args, EditorBridge& bridge, const NativeReply& reply) {
        reply.now (bridge.tutorial().begin (flagArgument (args, 0, false)));
    });
    registry.add ("tutorialVisible", [] (const auto&, EditorBridge& bridge, const NativeReply& reply) {
        reply.now (bridge.tutorial().markVisible());
    });
    registry.add ("cancelTutorial", [] (const auto&, EditorBridge& bridge, const NativeReply& reply) {
        bridge.tutorial().release();
        reply.nothing();
    });
}
