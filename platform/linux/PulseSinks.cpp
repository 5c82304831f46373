#include "platform/linux/PulseSinks.h"

#include "platform/linux/PulseConnection.h"

#include <pulse/introspect.h>

#include <chrono>

namespace platform
{
namespace
{
constexpr auto queryTimeout = std::chrono::milliseconds (5000);

std::optional<std::string> defaultSinkName (PulseConnection& connection)
{
    std::optional<std::string> name;
    auto onInfo = [] (pa_context*, const pa_server_info* info, void* user) {
        if (info != nullptr && info->default_sink_name != nullptr && info->default_sink_name[0] != '\0')
            *static_cast<std::optional<std::string>*> (user) = info->default_sink_name;
    };
    if (! connection.complete (pa_context_get_server_info (connection.context(), onInfo, &name), queryTimeout))
        return std::nullopt;
    return name;
}
} // namespace

std::optional<SinkFacts> describeDefaultSink (PulseConnection& connection)
{
    const auto sinkName = defaultSinkName (connection);
    if (! sinkName)
        return std::nullopt;
    std::optional<SinkFacts> facts;
    auto onSink = [] (pa_context*, const pa_sink_info* info, int endOfList, void* user) {
        auto& out = *static_cast<std::optional<SinkFacts>*> (user);
        if (endOfList != 0 || info == nullptr || out)
            return;
        out = SinkFacts { info->index, info->name != nullptr ? info->name : "", info->sample_spec,
                          info->description != nullptr ? info->description : "",
                          info->monitor_source_name != nullptr ? info->monitor_source_name : "" };
    };
    if (! connection.complete (pa_context_get_sink_info_by_name (connection.context(), sinkName->c_str(), onSink, &facts),
                               queryTimeout))
        return std::nullopt;
    return facts;
}

bool mixesInFloat (const SinkFacts& sink)
{
    return sink.spec.format == PA_SAMPLE_FLOAT32LE || sink.spec.format == PA_SAMPLE_FLOAT32BE;
}
} // namespace platform
