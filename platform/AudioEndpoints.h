#pragma once

#include "platform/RenderEndpoint.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace platform
{
struct OsVersion
{
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
};

// The audio system as the helper meets it at start-up.
class AudioEndpoints
{
public:
    virtual ~AudioEndpoints() = default;
    // Join the component runtime (multithreaded); false when that fails.
    virtual bool initialiseCom() = 0;
    virtual void uninitialiseCom() = 0;
    // The running system's version; nothing when it cannot be asked.
    virtual std::optional<OsVersion> osVersion() = 0;
    // Whether one app's process tree can be captured, where the system
    // answers that itself; nothing where its version decides.
    virtual std::optional<bool> processCaptureCapability() { return std::nullopt; }
    // The default render endpoint with its mix format; null when there is no
    // endpoint, no audio client or no mix format.
    virtual std::unique_ptr<RenderEndpoint> openDefaultRender() = 0;
};
} // namespace platform
