#pragma once

#include "platform/LoopbackCapture.h"

#include <memory>
#include <optional>
#include <string>

namespace platform
{
// The default render endpoint with its audio client and mix format.
class RenderEndpoint
{
public:
    virtual ~RenderEndpoint() = default;
    virtual const MixFormat& mixFormat() const = 0;
    // The device's friendly name in UTF-8, when its properties give one.
    virtual std::optional<std::string> friendlyName() = 0;
    // Initialise a shared-mode loopback client with a 1 s buffer in the mix
    // format, and start it. Null when any of those steps fails.
    virtual std::unique_ptr<LoopbackCapture> startLoopback() = 0;
};
} // namespace platform
