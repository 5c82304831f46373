#include "platform/linux/PulseAudioEndpoints.h"

#include "platform/linux/PulseConnection.h"
#include "platform/linux/PulseRenderEndpoint.h"
#include "platform/linux/PulseSinks.h"

namespace platform
{
namespace
{
constexpr auto connectTimeout = std::chrono::milliseconds (5000);
} // namespace

// There is no component runtime to join here: it always succeeds.
bool PulseAudioEndpoints::initialiseCom()
{
    return true;
}

void PulseAudioEndpoints::uninitialiseCom() {}

// The system's version says nothing about capturing one app here.
std::optional<OsVersion> PulseAudioEndpoints::osVersion()
{
    return std::nullopt;
}

// One app can be captured through its streams' monitors and lifted back only
// where the default sink mixes in floating point (every PipeWire desktop, a
// PulseAudio sink set to float32); on an integer sink an app turned down to
// 1/100000 captures as little more than zeros.
std::optional<bool> PulseAudioEndpoints::processCaptureCapability()
{
    auto connection = PulseConnection::open (pulseClientName, connectTimeout);
    if (connection == nullptr)
        return false;
    const auto sink = describeDefaultSink (*connection);
    return sink && mixesInFloat (*sink);
}

std::unique_ptr<RenderEndpoint> PulseAudioEndpoints::openDefaultRender()
{
    auto connection = PulseConnection::open (pulseClientName, connectTimeout);
    if (connection == nullptr)
        return nullptr;
    return PulseRenderEndpoint::openDefault (std::move (connection));
}
} // namespace platform
