#pragma once

#include "platform/AudioSessions.h"
#include "platform/ProcessLoopback.h"

namespace platform
{
// Capturing one app and turning its sessions down have no counterpart here.
// PulseAudio's per-stream monitor applies the stream's volume in the sink's
// sample format, so on a 16-bit sink an app turned down to 1/100000 captures
// as zeros and cannot be lifted back. The version test reports process
// capture unsupported, so the helper never turns a session down here and
// finds no session to put back.
class LinuxAudioSessions : public AudioSessions
{
public:
    std::vector<std::shared_ptr<AudioSession>> renderSessions() override { return {}; }
};

class LinuxProcessLoopback : public ProcessLoopback
{
public:
    ActivationCall activate (uint32_t) override { return { resultNotImplemented, nullptr }; }
};
} // namespace platform
