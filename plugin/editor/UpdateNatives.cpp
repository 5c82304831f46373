// Whether a newer version exists, and the page that offers it.
#include "plugin/editor/DesktopServices.h"
#include "plugin/editor/NativeRegistry.h"
#include "plugin/editor/UpdateCheck.h"

namespace
{
juce::var answerObject (const updatecheck::CheckResult& result)
{
    auto answer = std::make_unique<juce::DynamicObject>();
    answer->setProperty ("available", result.available);
    answer->setProperty ("latest", result.latest);
    return answer.release();
}
} // namespace

void addUpdateNatives (NativeRegistry& registry)
{
    // The network wait runs on a thread of its own; when none can be started
    // the page is told at once that nothing is known, so its call ends.
    registry.add ("checkForUpdate", [] (const auto&, EditorBridge&, const NativeReply& reply) {
        const auto started = startDetachedTask ([reply] {
            reply.later (answerObject (updatecheck::UpdateChecker::processWide().check()));
        });
        if (! started)
            reply.now (answerObject ({}));
    });
    // The address is ours, never taken from the service's answer.
    registry.add ("openUpdatePage", [] (const auto&, EditorBridge& bridge, const NativeReply& reply) {
        bridge.desktop().openExternal (updatecheck::updatePageAddress);
        reply.nothing();
    });
}
