/*
 * Records from a sink's monitor source as a LoopbackCapture. start opens the stream and waits for
 * it to be ready. Each fragment the server delivers is peeked once and held. getBuffer and
 * releaseBuffer then hand it out one packet at a time, and the fragment is dropped only once less
 * than a frame is left. nextPacketSize and waitForPacket pull in more data only when nothing is
 * held: the first without waiting, the second by blocking on the connection.
 */
#include "platform/linux/PulseLoopbackCapture.h"

#include "platform/linux/PulseConnection.h"

#include <pulse/channelmap.h>
#include <pulse/sample.h>
#include <pulse/stream.h>

#include <algorithm>
#include <chrono>

namespace platform
{
namespace
{
constexpr auto streamTimeout = std::chrono::milliseconds (5000);

pa_sample_format_t sampleFormatOf (const MixFormat& format)
{
    if (format.formatTag == formatTagIeeeFloat)
        return PA_SAMPLE_FLOAT32LE;
    // Any non-float format other than 16-bit is read as 32-bit signed.
    return format.bitsPerSample == 16 ? PA_SAMPLE_S16LE : PA_SAMPLE_S32LE;
}

bool streamFinished (pa_stream_state_t state)
{
    return state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
}
} // namespace

std::unique_ptr<PulseLoopbackCapture> PulseLoopbackCapture::start (std::shared_ptr<PulseConnection> connection,
                                                                   const std::string& monitorSource,
                                                                   const MixFormat& format)
{
    pa_sample_spec spec {};
    spec.format = sampleFormatOf (format);
    spec.rate = static_cast<uint32_t> (format.sampleRate);
    spec.channels = static_cast<uint8_t> (format.channels);
    if (! pa_sample_spec_valid (&spec))
        return nullptr;

    pa_channel_map map;
    if (pa_channel_map_init_auto (&map, spec.channels, PA_CHANNEL_MAP_DEFAULT) == nullptr)
        return nullptr;

    pa_stream* stream = pa_stream_new (connection->context(), "loopback", &spec, &map);
    if (stream == nullptr)
        return nullptr;

    const auto frameBytes = static_cast<uint32_t> (pa_frame_size (&spec));
    // At 48000 Hz a packet is 480 frames (10 ms). Rates under 100 still get one frame.
    const uint32_t packetFrames = std::max (spec.rate / capturePacketsPerSecond, 1u);
    std::unique_ptr<PulseLoopbackCapture> capture (new PulseLoopbackCapture (connection, stream, frameBytes, packetFrames));

    // A one-second buffer, handed over in fragments of 30 ms. The stream
    // must not follow the server to another device: when this one goes away
    // the capture ends, as a loopback client of a removed endpoint does.
    pa_buffer_attr attributes {};
    // For example, at 48000 Hz with stereo float (8-byte frames), maxlength is 384000 bytes and
    // fragsize is 480 × 3 × 8 = 11520 bytes. The -1 fields leave the remaining limits to the
    // server.
    attributes.maxlength = spec.rate * frameBytes;
    attributes.fragsize = packetFrames * capturePacketsPerFragment * frameBytes;
    attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<uint32_t> (-1);
    const auto flags = static_cast<pa_stream_flags_t> (PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record (stream, monitorSource.c_str(), &attributes, flags) < 0)
        return nullptr;

    // The wait also ends on a failed or terminated stream, so a refused source returns null
    // without waiting out the full five seconds.
    const bool started = connection->runUntil (
        [stream] {
            const auto state = pa_stream_get_state (stream);
            return state == PA_STREAM_READY || streamFinished (state);
        },
        streamTimeout);
    if (! started || pa_stream_get_state (stream) != PA_STREAM_READY)
        return nullptr;
    return capture;
}

PulseLoopbackCapture::PulseLoopbackCapture (std::shared_ptr<PulseConnection> connection, pa_stream* stream,
                                            uint32_t frameBytes, uint32_t packetFrames)
    : connection_ (std::move (connection)), stream_ (stream), frameBytes_ (frameBytes), packetFrames_ (packetFrames)
{
}

PulseLoopbackCapture::~PulseLoopbackCapture()
{
    stop();
    pa_stream_unref (stream_);
}

bool PulseLoopbackCapture::streamUsable() const
{
    return connection_->ready() && pa_stream_get_state (stream_) == PA_STREAM_READY;
}

bool PulseLoopbackCapture::holdNextFragment()
{
    if (holding())
        return true;
    const void* data = nullptr;
    std::size_t bytes = 0;
    // If peek reports no bytes, nothing is buffered and nothing is held. A null pointer with a
    // nonzero length is a gap in the stream, which getBuffer reports as silent.
    if (pa_stream_peek (stream_, &data, &bytes) < 0)
        return false;
    if (bytes == 0)
        return true;
    heldData_ = data;
    heldBytes_ = bytes;
    handedOutBytes_ = 0;
    return true;
}

std::size_t PulseLoopbackCapture::packetBytes() const
{
    // With the 11520-byte fragment above and 9600 bytes already handed out, the next packet is the
    // remaining 1920 bytes (240 frames) rather than a full 3840.
    return std::min<std::size_t> (heldBytes_ - handedOutBytes_, std::size_t { packetFrames_ } * frameBytes_);
}

// What the stream holds already is handed out first; the server's socket is
// read only once that is used up, so a burst of packets costs one read.
std::optional<uint32_t> PulseLoopbackCapture::nextPacketSize()
{
    if (! streamUsable() || ! holdNextFragment())
        return std::nullopt;
    // Returns 0 frames when dispatching brought no new fragment.
    if (! holding() && (! connection_->dispatchPending() || ! streamUsable() || ! holdNextFragment()))
        return std::nullopt;
    return static_cast<uint32_t> (packetBytes() / frameBytes_);
}

std::optional<CapturePacket> PulseLoopbackCapture::getBuffer()
{
    if (! streamUsable() || ! holdNextFragment() || ! holding())
        return std::nullopt;
    CapturePacket packet;
    packet.data = heldData_ != nullptr ? static_cast<const std::byte*> (heldData_) + handedOutBytes_ : nullptr;
    packet.frames = static_cast<uint32_t> (packetBytes() / frameBytes_);
    packet.silent = heldData_ == nullptr;
    return packet;
}

void PulseLoopbackCapture::releaseBuffer (uint32_t)
{
    if (! holding())
        return;
    // The release advances by the packet size getBuffer computed, not by its argument. With the
    // 11520-byte example, the third release reaches the end and drops the fragment, and the next
    // peek then gets new data.
    handedOutBytes_ += packetBytes();
    if (heldBytes_ - handedOutBytes_ >= frameBytes_)
        return;
    heldData_ = nullptr;
    heldBytes_ = 0;
    handedOutBytes_ = 0;
    pa_stream_drop (stream_);
}

// Blocks on the server's socket, so an idle helper sleeps until the next
// fragment (or the timeout) instead of waking to look.
void PulseLoopbackCapture::waitForPacket (Clock&, int milliseconds)
{
    // A negative wait is treated as 0, which returns without blocking.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (std::max (milliseconds, 0));
    for (;;)
    {
        if (! streamUsable() || ! holdNextFragment() || holding())
            return;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds> (deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ! connection_->waitAndDispatch (left))
            return;
    }
}

void PulseLoopbackCapture::stop()
{
    // Only a stream that is still being created or is ready gets disconnected, so the destructor's
    // call does nothing to a stream that has already failed or ended.
    if (pa_stream_get_state (stream_) == PA_STREAM_READY || pa_stream_get_state (stream_) == PA_STREAM_CREATING)
        pa_stream_disconnect (stream_);
}
} // namespace platform
