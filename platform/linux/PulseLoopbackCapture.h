#pragma once

#include "platform/LoopbackCapture.h"

#include <memory>
#include <string>

struct pa_stream;

namespace platform
{
class PulseConnection;

// A record stream on the monitor of one sink. The server hands over a few
// packets' worth at a time (fewer wake-ups); each is handed out in packets of
// at most 10 ms. A gap in the stream is silent packets.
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
    void waitForPacket (Clock& clock, int milliseconds) override;

private:
    PulseLoopbackCapture (std::shared_ptr<PulseConnection> connection, pa_stream* stream, uint32_t frameBytes,
                          uint32_t packetFrames);
    bool streamUsable() const;
    // Peeks the next fragment unless one is pending; false on a stream error.
    bool holdNextFragment();
    bool holding() const { return heldBytes_ != 0; }
    // Bytes of the held fragment in the packet handed out next.
    std::size_t packetBytes() const;

    std::shared_ptr<PulseConnection> connection_;
    pa_stream* stream_;
    uint32_t frameBytes_;
    uint32_t packetFrames_;
    const void* heldData_ = nullptr;
    std::size_t heldBytes_ = 0;
    std::size_t handedOutBytes_ = 0; // of the held fragment, in earlier packets
};
} // namespace platform
