#include "platform/linux/PulseAudioEndpoints.h"

#include "platform/linux/PulseConnection.h"
#include "platform/linux/PulseRenderEndpoint.h"

namespace platform
{
namespace
{
constexpr auto connectTimeout = std::chrono::milliseconds (5000);
constexpr char clientName[] = "Quorvale Ruvezud Audio Helper";
} // namespace

// There is no component runtime to join here: it always succeeds.
bool PulseAudioEndpoints::initialiseCom()
{
    return true;
}

void PulseAudioEndpoints::uninitialiseCom() {}

// Capturing a single app has no counterpart here yet, so the version test
// answers as a system that cannot tell its version, which offers none.
std::optional<OsVersion> PulseAudioEndpoints::osVersion()
{
    return std::nullopt;
}

std::unique_ptr<RenderEndpoint> PulseAudioEndpoints::openDefaultRender()
{
    auto connection = PulseConnection::open (clientName, connectTimeout);
    if (connection == nullptr)
        return nullptr;
    return PulseRenderEndpoint::openDefault (std::move (connection));
}
} // namespace platform
