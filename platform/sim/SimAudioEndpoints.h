#pragma once

#include "platform/AudioEndpoints.h"
#include "platform/Clock.h"

#include <deque>
#include <vector>

namespace platform::sim
{
// One scripted packet, waiting from `dueMs` on the clock's precise milliseconds.
struct SimPacket
{
    int64_t dueMs = 0;
    std::vector<std::byte> bytes; // interleaved frames in the mix format; empty gives a null data pointer
    uint32_t frames = 0;
    bool silent = false;
};

// A scripted audio system: whether the runtime joins, the system version, the
// default render endpoint with its mix format and name, whether its loopback
// starts, and the packets the loopback delivers over virtual time (a packet
// is offered once the clock has reached its due time).
class SimAudioEndpoints final : public AudioEndpoints
{
public:
    explicit SimAudioEndpoints (Clock& clock);
    ~SimAudioEndpoints() override;

    // The script.
    bool comInitialises = true;
    std::optional<OsVersion> version;
    bool endpointPresent = true;
    bool loopbackStarts = true;
    MixFormat format { 48000.0, 2, 32, formatTagIeeeFloat, false };
    std::optional<std::string> deviceName = std::string ("Sim Speakers");
    void pushPacket (SimPacket packet);
    // From this time on the capture has failed for good (the device went away).
    void failCaptureFrom (int64_t preciseMs);
    // The next `count` buffer reads fail.
    void failNextBufferReads (int count);

    // What happened.
    int comInitialiseCalls() const { return comInitialiseCalls_; }
    int comUninitialiseCalls() const { return comUninitialiseCalls_; }
    bool captureStopped() const { return captureStopped_; }
    uint64_t packetsReleased() const { return packetsReleased_; }
    uint64_t framesReleased() const { return framesReleased_; }
    // The longest time the helper asked to wait for a packet.
    int longestPacketWaitMs() const { return longestPacketWaitMs_; }

    bool initialiseCom() override;
    void uninitialiseCom() override;
    std::optional<OsVersion> osVersion() override;
    std::unique_ptr<RenderEndpoint> openDefaultRender() override;

private:
    class Endpoint;
    class Capture;

    bool failed() const;
    std::optional<uint32_t> nextPacketSize();
    std::optional<CapturePacket> getBuffer();
    void releaseBuffer (uint32_t frames);

    Clock& clock_;
    std::deque<SimPacket> packets_;
    std::optional<int64_t> failFromMs_;
    int bufferReadFailures_ = 0;
    int comInitialiseCalls_ = 0;
    int comUninitialiseCalls_ = 0;
    bool captureStopped_ = false;
    uint64_t packetsReleased_ = 0;
    uint64_t framesReleased_ = 0;
    int longestPacketWaitMs_ = 0;
};
} // namespace platform::sim
