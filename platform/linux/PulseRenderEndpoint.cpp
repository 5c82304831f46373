#include "platform/linux/PulseRenderEndpoint.h"

#include "platform/linux/PulseConnection.h"
#include "platform/linux/PulseLoopbackCapture.h"

#include <pulse/introspect.h>

namespace platform
{
namespace
{
constexpr auto queryTimeout = std::chrono::milliseconds (5000);

struct SinkFacts
{
    bool found = false;
    pa_sample_spec spec {};
    std::string description;
    std::string monitorSource;
};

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

SinkFacts describeSink (PulseConnection& connection, const std::string& sinkName)
{
    SinkFacts facts;
    auto onSink = [] (pa_context*, const pa_sink_info* info, int endOfList, void* user) {
        auto& out = *static_cast<SinkFacts*> (user);
        if (endOfList != 0 || info == nullptr || out.found)
            return;
        out.found = true;
        out.spec = info->sample_spec;
        out.description = info->description != nullptr ? info->description : "";
        out.monitorSource = info->monitor_source_name != nullptr ? info->monitor_source_name : "";
    };
    if (! connection.complete (pa_context_get_sink_info_by_name (connection.context(), sinkName.c_str(), onSink, &facts),
                               queryTimeout))
        facts.found = false;
    return facts;
}

// The sink's own sample format when the helper reads it natively (16- and
// 32-bit integers, 32-bit float); any other format is asked for as float.
MixFormat mixFormatOf (const pa_sample_spec& spec)
{
    MixFormat format;
    format.sampleRate = spec.rate;
    format.channels = spec.channels;
    switch (spec.format)
    {
        case PA_SAMPLE_S16LE:
            format.formatTag = formatTagPcm;
            format.bitsPerSample = 16;
            break;
        case PA_SAMPLE_S32LE:
            format.formatTag = formatTagPcm;
            format.bitsPerSample = 32;
            break;
        default:
            format.formatTag = formatTagIeeeFloat;
            format.bitsPerSample = 32;
            break;
    }
    return format;
}
} // namespace

std::unique_ptr<PulseRenderEndpoint> PulseRenderEndpoint::openDefault (std::shared_ptr<PulseConnection> connection)
{
    const auto sinkName = defaultSinkName (*connection);
    if (! sinkName)
        return nullptr;
    const SinkFacts facts = describeSink (*connection, *sinkName);
    if (! facts.found || facts.monitorSource.empty() || facts.spec.channels == 0 || facts.spec.rate == 0)
        return nullptr;
    return std::unique_ptr<PulseRenderEndpoint> (
        new PulseRenderEndpoint (std::move (connection), mixFormatOf (facts.spec), facts.description, facts.monitorSource));
}

PulseRenderEndpoint::PulseRenderEndpoint (std::shared_ptr<PulseConnection> connection, MixFormat format,
                                          std::string description, std::string monitorSource)
    : connection_ (std::move (connection)),
      format_ (format),
      description_ (std::move (description)),
      monitorSource_ (std::move (monitorSource))
{
}

std::optional<std::string> PulseRenderEndpoint::friendlyName()
{
    if (description_.empty())
        return std::nullopt;
    return description_;
}

std::unique_ptr<LoopbackCapture> PulseRenderEndpoint::startLoopback()
{
    return PulseLoopbackCapture::start (connection_, monitorSource_, format_);
}
} // namespace platform
