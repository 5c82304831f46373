#pragma once

#include "platform/AudioEndpoints.h"

namespace platform
{
// The audio system through the PulseAudio client API (PipeWire serves the
// same API). No reachable server means no default render endpoint.
class PulseAudioEndpoints final : public AudioEndpoints
{
public:
    bool initialiseCom() override;
    void uninitialiseCom() override;
    std::optional<OsVersion> osVersion() override;
    std::optional<bool> processCaptureCapability() override;
    std::unique_ptr<RenderEndpoint> openDefaultRender() override;
};
} // namespace platform
