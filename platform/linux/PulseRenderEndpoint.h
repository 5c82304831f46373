#pragma once

#include "platform/RenderEndpoint.h"

#include <memory>
#include <string>

namespace platform
{
class PulseConnection;

// The server's default sink; its loopback is the sink's monitor source.
class PulseRenderEndpoint final : public RenderEndpoint
{
public:
    // Null when the server names no default sink or cannot describe it.
    static std::unique_ptr<PulseRenderEndpoint> openDefault (std::shared_ptr<PulseConnection> connection);

    const MixFormat& mixFormat() const override { return format_; }
    std::optional<std::string> friendlyName() override;
    std::unique_ptr<LoopbackCapture> startLoopback() override;

private:
    PulseRenderEndpoint (std::shared_ptr<PulseConnection> connection, MixFormat format, std::string description,
                         std::string monitorSource);

    std::shared_ptr<PulseConnection> connection_;
    MixFormat format_;
    std::string description_;
    std::string monitorSource_;
};
} // namespace platform
