/*
 * Simulates the default render endpoint and its loopback capture from a queue of packets the test
 * pushes. Each Capture forwards to the world, so every capture shares the one queue, the failure
 * settings and the counters. A packet becomes readable once the clock reaches its dueMs, and
 * releaseBuffer pops it. Failures are scripted from a point in time onward or for a number of
 * buffer reads.
 */
#include "platform/sim/SimAudioEndpoints.h"

#include <algorithm>

namespace platform::sim
{
namespace
{
// A wait passes in steps of this many milliseconds, so that what a test
// scripts after each sleep lands as it would for a helper that polls.
constexpr int waitStepMs = 8;
} // namespace

class SimAudioEndpoints::Capture final : public LoopbackCapture
{
public:
    explicit Capture (SimAudioEndpoints& world) : world_ (world) {}
    std::optional<uint32_t> nextPacketSize() override { return world_.nextPacketSize(); }
    std::optional<CapturePacket> getBuffer() override { return world_.getBuffer(); }
    void releaseBuffer (uint32_t frames) override { world_.releaseBuffer (frames); }
    void stop() override { world_.captureStopped_ = true; }

    void waitForPacket (Clock& clock, int milliseconds) override
    {
        world_.longestPacketWaitMs_ = std::max (world_.longestPacketWaitMs_, milliseconds);
        // A 20 ms wait sleeps 8, 8 and then 4 ms, checking for a packet after each step.
        for (int left = milliseconds; left > 0; left -= waitStepMs)
        {
            clock.sleepMs (std::min (left, waitStepMs));
            // A failed capture gives nullopt, which also differs from zero and ends the wait.
            if (world_.nextPacketSize() != std::optional<uint32_t> (0))
                return;
        }
    }

private:
    SimAudioEndpoints& world_;
};

class SimAudioEndpoints::Endpoint final : public RenderEndpoint
{
public:
    Endpoint (SimAudioEndpoints& world, MixFormat format) : world_ (world), format_ (format) {}
    const MixFormat& mixFormat() const override { return format_; }
    std::optional<std::string> friendlyName() override { return world_.deviceName; }
    std::unique_ptr<LoopbackCapture> startLoopback() override
    {
        // With loopbackStarts false the endpoint opens but yields no capture.
        if (! world_.loopbackStarts)
            return nullptr;
        return std::make_unique<Capture> (world_);
    }

private:
    SimAudioEndpoints& world_;
    MixFormat format_;
};

SimAudioEndpoints::SimAudioEndpoints (Clock& clock) : clock_ (clock) {}

SimAudioEndpoints::~SimAudioEndpoints() = default;

void SimAudioEndpoints::pushPacket (SimPacket packet)
{
    packets_.push_back (std::move (packet));
}

void SimAudioEndpoints::failCaptureFrom (int64_t preciseMs)
{
    failFromMs_ = preciseMs;
}

void SimAudioEndpoints::failNextBufferReads (int count)
{
    // The new count replaces any failures still remaining.
    bufferReadFailures_ = count;
}

bool SimAudioEndpoints::initialiseCom()
{
    ++comInitialiseCalls_;
    return comInitialises;
}

void SimAudioEndpoints::uninitialiseCom()
{
    ++comUninitialiseCalls_;
}

std::optional<OsVersion> SimAudioEndpoints::osVersion()
{
    return version;
}

std::unique_ptr<RenderEndpoint> SimAudioEndpoints::openDefaultRender()
{
    if (! endpointPresent)
        return nullptr;
    return std::make_unique<Endpoint> (*this, format);
}

bool SimAudioEndpoints::failed() const
{
    return failFromMs_.has_value() && clock_.preciseMs() >= *failFromMs_;
}

std::optional<uint32_t> SimAudioEndpoints::nextPacketSize()
{
    if (failed())
        return std::nullopt;
    // Packets behind a head that is not yet due wait as well, whatever their own dueMs.
    if (packets_.empty() || packets_.front().dueMs > clock_.preciseMs())
        return 0u;
    return packets_.front().frames;
}

std::optional<CapturePacket> SimAudioEndpoints::getBuffer()
{
    // Scripted read failures are used up first, even when no packet is queued.
    if (bufferReadFailures_ > 0)
    {
        --bufferReadFailures_;
        return std::nullopt;
    }
    if (failed() || packets_.empty() || packets_.front().dueMs > clock_.preciseMs())
        return std::nullopt;
    const SimPacket& head = packets_.front();
    CapturePacket packet;
    // The pointer refers to bytes in the queued packet and stays valid until releaseBuffer pops
    // it.
    packet.data = head.bytes.empty() ? nullptr : head.bytes.data();
    packet.frames = head.frames;
    packet.silent = head.silent;
    return packet;
}

void SimAudioEndpoints::releaseBuffer (uint32_t frames)
{
    // A release with nothing queued changes nothing, counters included.
    if (packets_.empty())
        return;
    packets_.pop_front();
    ++packetsReleased_;
    // Frames are counted as the caller reports them, not as the packet held them.
    framesReleased_ += frames;
}
} // namespace platform::sim
