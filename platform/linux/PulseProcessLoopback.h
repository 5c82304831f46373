#pragma once

#include "platform/ProcessLoopback.h"

namespace platform
{
// Loopback of one process tree through the server's per-stream monitors:
// every playback stream of the default sink whose process is in the tree is
// captured after its volume, and the streams are summed into one. Streams
// that start or end while the capture runs are followed. Offered only where
// the default sink mixes in floating point: a stream turned down far must
// keep its detail to be lifted back.
class PulseProcessLoopback final : public ProcessLoopback
{
public:
    ActivationCall activate (uint32_t processId) override;
};
} // namespace platform
