#pragma once

#include "platform/LoopbackCapture.h"

#include <memory>
#include <string>

struct pa_stream;

namespace platform
{
class PulseConnection;

// A record stream on the monitor of one sink. Each fragment the server hands
// over is one packet; a gap in the stream is a silent packet.
class PulseLoopbackCapture final : public LoopbackCapture
{
public:
    // Null when the stream cannot be connected and started.
    static std::unique_ptr<PulseLoopbackCapture> start (std::shared_ptr<PulseConnection> connection,
                                                        const std::string& monitorSource,
                                                        const MixFormat& format);
    ~PulseLoopbackCapture() override;

    std::optional<uint32_t> nextPacketSize() override;
    std::optional<CapturePacket> getBuffer() override;
    void releaseBuffer (uint32_t frames) override;
    void stop() override;

private:
    PulseLoopbackCapture (std::shared_ptr<PulseConnection> connection, pa_stream* stream, uint32_t frameBytes);
    bool streamUsable() const;
    // Peeks the next fragment unless one is pending; false on a stream error.
    bool holdNextFragment();
    bool holding() const { return heldBytes_ != 0; }

    std::shared_ptr<PulseConnection> connection_;
    pa_stream* stream_;
    uint32_t frameBytes_;
    const void* heldData_ = nullptr;
    std::size_t heldBytes_ = 0;
};
} // namespace platform
