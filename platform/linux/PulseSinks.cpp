/*
 * Asks the server about its default sink. requestDefaultSink sends one sink-info request by name
 * and fills the caller's optional from the reply. describeDefaultSink sends the same request and
 * waits up to five seconds for it to complete.
 */
#include "platform/linux/PulseSinks.h"

#include "platform/linux/PulseConnection.h"

#include <pulse/introspect.h>

#include <chrono>

namespace platform
{
namespace
{
constexpr auto sinkQueryTimeout = std::chrono::milliseconds (5000);
} // namespace

pa_operation* requestDefaultSink (PulseConnection& connection, std::optional<SinkFacts>& facts)
{
    auto onSink = [] (pa_context*, const pa_sink_info* info, int endOfList, void* user) {
        auto& out = *static_cast<std::optional<SinkFacts>*> (user);
        // Only the first record is kept. The end-of-list call, or a null info, leaves the optional
        // as it was, so it stays empty when no sink is found.
        if (endOfList != 0 || info == nullptr || out)
            return;
        out = SinkFacts { info->index, info->name != nullptr ? info->name : "", info->sample_spec,
                          info->description != nullptr ? info->description : "",
                          info->monitor_source_name != nullptr ? info->monitor_source_name : "" };
    };
    // The server resolves the name to its default sink in the same request.
    return pa_context_get_sink_info_by_name (connection.context(), "@DEFAULT_SINK@", onSink, &facts);
}

std::optional<SinkFacts> describeDefaultSink (PulseConnection& connection)
{
    std::optional<SinkFacts> facts;
    // On failure or timeout nothing is returned, even if the callback had already filled `facts`.
    if (! connection.complete (requestDefaultSink (connection, facts), sinkQueryTimeout))
        return std::nullopt;
    return facts;
}

bool mixesInFloat (const SinkFacts& sink)
{
    return sink.spec.format == PA_SAMPLE_FLOAT32LE || sink.spec.format == PA_SAMPLE_FLOAT32BE;
}
} // namespace platform
