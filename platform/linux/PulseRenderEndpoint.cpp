/*
 * Wraps the server's default sink as a render endpoint. openDefault asks the server once for the
 * sink's facts and keeps its format, description and monitor source name. Later calls only read
 * what was kept, and startLoopback passes the shared connection and that monitor name to
 * PulseLoopbackCapture.
 */
#include "platform/linux/PulseRenderEndpoint.h"

#include "platform/linux/PulseConnection.h"
#include "platform/linux/PulseLoopbackCapture.h"
#include "platform/linux/PulseSinks.h"

namespace platform
{
namespace
{
// The sink's own sample format when the helper reads it natively (16- and
// 32-bit integers, 32-bit float); any other format is asked for as float.
MixFormat mixFormatOf (const pa_sample_spec& spec)
{
    MixFormat format;
    format.sampleRate = spec.rate;
    format.channels = spec.channels;
    // Only little-endian 16- and 32-bit integers map to PCM. Any other format, big-endian or
    // 24-bit included, is reported as 32-bit float; for example, a 24-bit stereo sink at 48 kHz
    // becomes float, 32 bits, 48000, 2 channels.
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
    const auto facts = describeDefaultSink (*connection);
    // A sink with no monitor, no channels or a zero rate is refused, so every format handed to
    // capture has a nonzero rate and channel count.
    if (! facts || facts->monitorSource.empty() || facts->spec.channels == 0 || facts->spec.rate == 0)
        return nullptr;
    return std::unique_ptr<PulseRenderEndpoint> (
        new PulseRenderEndpoint (std::move (connection), mixFormatOf (facts->spec), facts->description, facts->monitorSource));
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
    // An empty description gives no name at all rather than an empty one.
    if (description_.empty())
        return std::nullopt;
    return description_;
}

std::unique_ptr<LoopbackCapture> PulseRenderEndpoint::startLoopback()
{
    return PulseLoopbackCapture::start (connection_, monitorSource_, format_);
}
} // namespace platform
