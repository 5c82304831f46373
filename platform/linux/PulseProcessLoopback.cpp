#include "platform/linux/PulseProcessLoopback.h"

#include "platform/ProcessTree.h"
#include "platform/linux/LinuxClock.h"
#include "platform/linux/LinuxProcesses.h"
#include "platform/linux/MonitorMix.h"
#include "platform/linux/PulseAppSessions.h"
#include "platform/linux/PulseConnection.h"
#include "platform/linux/PulseSinks.h"
#include "platform/linux/StreamDating.h"

#include <pulse/context.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

namespace platform
{
namespace
{
constexpr auto subscribeTimeout = std::chrono::milliseconds (1000);
constexpr uint32_t frameBytes = 2 * sizeof (float);
// The server renders in blocks of up to a few hundred milliseconds on a busy
// machine and sends each monitor's share in turn: only a source further
// behind than that lost frames or stopped. After a stall of the whole server
// the monitors' backlogs come one after the other within milliseconds, so a
// source is given up only once it stayed that far behind for a while.
constexpr uint32_t stallsPerSecond = 2;
constexpr int64_t backlogWaitMs = 250;
// A new monitor delivers its first frames after a moment, up to a second or
// two on a busy machine; one that stays silent longer belongs to a stream
// that plays nothing (corked).
constexpr int64_t firstFramesWaitMs = 2000;
// A busy machine leaves the reader unscheduled for seconds (a 2.5-s stall
// behind a slow server grew to 5.75 s before the helper read again); meanwhile
// the servers keep what comes up to a monitor's room, then PipeWire skips to
// its latest fragment, PulseAudio refuses what comes, and libpulse drops what
// no longer fits. Both servers allow a stream 4 MiB, 10.9 s at 48 kHz.
constexpr int64_t monitorRoomSeconds = 10;
// How often each monitor asks the server where its stream stands in time.
constexpr int64_t timingIntervalMs = 100;

// One monitor stream per captured playback stream, summed.
class ProcessTreeCapture final : public LoopbackCapture
{
public:
    static std::unique_ptr<ProcessTreeCapture> start (std::shared_ptr<PulseConnection> connection, const SinkFacts& sink,
                                                      uint32_t root, uint32_t rate, int64_t bufferTicks, uint32_t& failure)
    {
        // The server drops what a late reader has not taken, each monitor on
        // its own: a stretch of the app's audio goes missing from B, and its
        // streams shift against each other.
        const auto askedFrames = std::clamp<int64_t> (bufferTicks, 0, 100'000'000) * rate / 10'000'000;
        const auto bufferFrames = static_cast<uint32_t> (std::max<int64_t> (askedFrames, monitorRoomSeconds * rate));
        std::unique_ptr<ProcessTreeCapture> capture (
            new ProcessTreeCapture (std::move (connection), sink, root, rate, bufferFrames));
        if (! capture->subscribe())
        {
            failure = resultServiceNotRunning;
            return nullptr;
        }
        return capture;
    }

    ~ProcessTreeCapture() override
    {
        stop();
        pa_context_set_subscribe_callback (connection->context(), nullptr, nullptr);
    }

    std::optional<uint32_t> nextPacketSize() override
    {
        if (stopped || ! connection->dispatchPending() || ! connection->ready())
            return std::nullopt;
        followStreams();
        pullStreams();
        mix.noteStalls (clock.preciseMs());
        return std::min (mix.readyFrames(), packetFrames);
    }

    std::optional<CapturePacket> getBuffer() override
    {
        const uint32_t frames = std::min (mix.readyFrames(), packetFrames);
        if (stopped || frames == 0)
            return std::nullopt;
        return CapturePacket { reinterpret_cast<const std::byte*> (mix.ready()), frames, false, mix.readyCapturedMs() };
    }

    void releaseBuffer (uint32_t frames) override { mix.consume (std::min ({ frames, packetFrames, mix.readyFrames() })); }

    bool connecting() override
    {
        return ! stopped && (streamsChanged || mix.awaitsFirstFrames (clock.preciseMs(), firstFramesWaitMs));
    }

    void stop() override
    {
        for (auto& [input, monitor] : streams)
            closeMonitor (monitor);
        streams.clear();
        stopped = true;
    }

private:
    struct Monitor
    {
        pa_stream* stream = nullptr;
        pa_operation* timing = nullptr; // the last question on where the stream stands in time
        int64_t timingAskedMs = 0;
        StreamDating dating {};
    };

    ProcessTreeCapture (std::shared_ptr<PulseConnection> connectionToUse, const SinkFacts& sinkToUse, uint32_t rootProcess,
                        uint32_t rateToUse, uint32_t bufferFramesToUse)
        : connection (std::move (connectionToUse)),
          sink (sinkToUse),
          root (rootProcess),
          rate (rateToUse),
          bufferFrames (bufferFramesToUse),
          packetFrames (std::max (rateToUse / capturePacketsPerSecond, 1u)),
          mix (2 * bufferFramesToUse, rateToUse / stallsPerSecond, backlogWaitMs, rateToUse)
    {
    }

    bool subscribe()
    {
        auto onEvent = [] (pa_context*, pa_subscription_event_type_t, uint32_t, void* user) {
            static_cast<ProcessTreeCapture*> (user)->streamsChanged = true;
        };
        pa_context_set_subscribe_callback (connection->context(), onEvent, this);
        return connection->complete (pa_context_subscribe (connection->context(), PA_SUBSCRIPTION_MASK_SINK_INPUT,
                                                           nullptr, nullptr),
                                     subscribeTimeout);
    }

    // Opens a monitor for every playback stream of the tree that has none,
    // and drops the monitors of streams that ended or left the tree.
    void followStreams()
    {
        if (! streamsChanged)
            return;
        streamsChanged = false;
        const auto inputs = listSinkInputs (*connection, sink.index);
        if (! inputs)
            return;
        const auto tree = processTreeOf (root, LinuxProcesses().list());
        std::set<uint32_t> wanted;
        for (const auto& input : *inputs)
            if (input.processId != 0 && tree.contains (input.processId))
                wanted.insert (input.index);

        for (auto item = streams.begin(); item != streams.end();)
        {
            if (wanted.contains (item->first))
            {
                ++item;
                continue;
            }
            closeMonitor (item->second);
            mix.removeSource (item->first);
            item = streams.erase (item);
        }
        for (const uint32_t input : wanted)
            if (! streams.contains (input) && ! refused.contains (input))
                openStream (input);
    }

    void openStream (uint32_t input)
    {
        const pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, rate, 2 };
        pa_channel_map map;
        pa_channel_map_init_stereo (&map);
        pa_stream* stream = pa_stream_new (connection->context(), "pass-through", &spec, &map);
        if (stream == nullptr)
        {
            refused.insert (input);
            return;
        }
        pa_buffer_attr attributes {};
        attributes.maxlength = bufferFrames * frameBytes;
        // The server asks the sink for a latency of one fragment. A short one
        // shrinks the buffers of the apps that follow the sink's latency, and
        // a busy machine then turns them into gaps in the app's own audio; the
        // sink's own loopback asks for fragments of this size already.
        attributes.fragsize = packetFrames * capturePacketsPerFragment * frameBytes;
        attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<uint32_t> (-1);
        const auto flags = static_cast<pa_stream_flags_t> (PA_STREAM_DONT_MOVE);
        if (pa_stream_set_monitor_stream (stream, input) < 0
            || pa_stream_connect_record (stream, sink.monitorSource.c_str(), &attributes, flags) < 0)
        {
            pa_stream_unref (stream);
            refused.insert (input);
            return;
        }
        streams.emplace (input, Monitor { .stream = stream });
        mix.addSource (input, clock.preciseMs());
    }

    // A question still on its way is cancelled: its answer would come for a
    // stream that is gone.
    static void closeMonitor (Monitor& monitor)
    {
        if (monitor.timing != nullptr)
        {
            pa_operation_cancel (monitor.timing);
            pa_operation_unref (monitor.timing);
        }
        closeStream (monitor.stream);
    }

    static void closeStream (pa_stream* stream)
    {
        const auto state = pa_stream_get_state (stream);
        if (state == PA_STREAM_READY || state == PA_STREAM_CREATING)
            pa_stream_disconnect (stream);
        pa_stream_unref (stream);
    }

    // Everything the monitors hold goes into the mix: the sources that
    // delivered before first, so that a new one finds their latest frames in
    // place to line up with. A monitor that failed (its stream ended) is
    // dropped.
    void pullStreams()
    {
        dropFinishedStreams();
        for (const bool delivered : { true, false })
            for (auto& [input, monitor] : streams)
                if (mix.delivered (input) == delivered && pa_stream_get_state (monitor.stream) == PA_STREAM_READY)
                {
                    askTiming (monitor);
                    pullStream (input, monitor);
                }
    }

    void dropFinishedStreams()
    {
        for (auto item = streams.begin(); item != streams.end();)
        {
            const auto state = pa_stream_get_state (item->second.stream);
            if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED)
            {
                ++item;
                continue;
            }
            closeMonitor (item->second);
            mix.removeSource (item->first);
            refused.insert (item->first);
            item = streams.erase (item);
        }
    }

    void pullStream (uint32_t input, Monitor& monitor)
    {
        if (! mix.delivered (input))
        {
            const std::size_t atHand = pa_stream_readable_size (monitor.stream);
            if (atHand == static_cast<std::size_t> (-1) || atHand < frameBytes)
                return;
            mix.begin (input, static_cast<uint32_t> (atHand / frameBytes));
        }
        for (;;)
        {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek (monitor.stream, &data, &bytes) < 0 || bytes == 0)
                break;
            const auto frames = static_cast<uint32_t> (bytes / frameBytes);
            takeAnswer (monitor);
            mix.add (input, static_cast<const float*> (data), frames, monitor.dating.nextCapturedMs (rate));
            pa_stream_drop (monitor.stream);
            monitor.dating.read (frames);
        }
        noteServerAnswer (input, monitor);
    }

    // After a stall the server sends one monitor's backlog a moment after
    // another's: its latest answer counts the frames it captured that have
    // not come yet.
    void noteServerAnswer (uint32_t input, const Monitor& monitor)
    {
        if (const pa_timing_info* timing = latestAnswer (monitor))
            mix.noteServerAnswer (input, static_cast<int64_t> (answeredAtMs (*timing)), queuedBytes (*timing) > 0);
    }

    // One question at a time: libpulse keeps the stream's timing from the
    // answer, so nothing waits for it.
    void askTiming (Monitor& monitor)
    {
        const int64_t now = clock.preciseMs();
        if (now - monitor.timingAskedMs < timingIntervalMs
            || (monitor.timing != nullptr && pa_operation_get_state (monitor.timing) == PA_OPERATION_RUNNING))
            return;
        if (monitor.timing != nullptr)
            pa_operation_unref (monitor.timing);
        monitor.timing = pa_stream_update_timing_info (monitor.stream, nullptr, nullptr);
        monitor.timingAskedMs = now;
    }

    static void takeAnswer (Monitor& monitor)
    {
        const pa_timing_info* timing = latestAnswer (monitor);
        if (timing == nullptr)
            return;
        const double answeredMs = answeredAtMs (*timing);
        monitor.dating.answer (answeredMs, answeredMs - static_cast<double> (timing->source_usec) / 1000.0,
                               static_cast<uint64_t> (std::max<int64_t> (queuedBytes (*timing), 0)) / frameBytes);
    }

    // The server's last answer on where the stream stands: at which moment
    // of its clock (the same as ours) the newest frame was captured, and how
    // many frames are queued before it; libpulse keeps the read index
    // current as we drop data. Null before the first answer or once an index
    // is no longer known.
    static const pa_timing_info* latestAnswer (const Monitor& monitor)
    {
        const pa_timing_info* timing = pa_stream_get_timing_info (monitor.stream);
        return timing != nullptr && ! timing->write_index_corrupt && ! timing->read_index_corrupt ? timing : nullptr;
    }

    static double answeredAtMs (const pa_timing_info& timing)
    {
        return static_cast<double> (timing.timestamp.tv_sec) * 1000.0 + static_cast<double> (timing.timestamp.tv_usec) / 1000.0;
    }

    static int64_t queuedBytes (const pa_timing_info& timing) { return timing.write_index - timing.read_index; }

    std::shared_ptr<PulseConnection> connection;
    SinkFacts sink;
    uint32_t root;
    uint32_t rate;
    uint32_t bufferFrames;
    uint32_t packetFrames;
    MonitorMix mix;
    LinuxClock clock;
    std::map<uint32_t, Monitor> streams; // by playback stream
    std::set<uint32_t> refused;              // playback streams that could not be monitored
    bool streamsChanged = true;
    bool stopped = false;
};

class TreeLoopbackClient final : public ProcessLoopbackClient
{
public:
    TreeLoopbackClient (std::shared_ptr<PulseConnection> connectionToUse, SinkFacts sinkToUse, uint32_t rootProcess)
        : connection (std::move (connectionToUse)), sink (std::move (sinkToUse)), root (rootProcess)
    {
    }

    std::unique_ptr<LoopbackCapture> start (uint32_t sampleRate, int64_t bufferTicks, uint32_t& failure) override
    {
        if (sampleRate == 0 || sampleRate > PA_RATE_MAX)
        {
            failure = resultInvalidArgument;
            return nullptr;
        }
        return ProcessTreeCapture::start (connection, sink, root, sampleRate, bufferTicks, failure);
    }

private:
    std::shared_ptr<PulseConnection> connection;
    SinkFacts sink;
    uint32_t root;
};

// Connecting goes on while the caller polls; a caller that stops waiting
// drops the connection with this object.
class TreeActivation final : public PendingActivation
{
public:
    TreeActivation (std::shared_ptr<PulseConnection> connectionToUse, uint32_t rootProcess)
        : connection (std::move (connectionToUse)), root (rootProcess)
    {
    }

    std::optional<ActivationCompletion> takeCompletion() override
    {
        if (connection == nullptr)
            return std::nullopt;
        if (! connection->dispatchPending())
            return complete (resultServiceNotRunning);
        if (! connection->ready())
            return std::nullopt;
        const auto sink = describeDefaultSink (*connection);
        if (! sink || sink->monitorSource.empty())
            return complete (resultDeviceInvalidated);
        if (! mixesInFloat (*sink))
            return complete (resultUnsupportedFormat);
        ActivationCompletion completion;
        completion.client = std::make_unique<TreeLoopbackClient> (std::move (connection), *sink, root);
        connection.reset();
        return completion;
    }

private:
    ActivationCompletion complete (uint32_t failure)
    {
        connection.reset();
        return ActivationCompletion { failure, nullptr };
    }

    std::shared_ptr<PulseConnection> connection; // null once the completion was taken
    uint32_t root;
};
} // namespace

ActivationCall PulseProcessLoopback::activate (uint32_t processId)
{
    auto connection = PulseConnection::startOpening (pulseClientName);
    if (connection == nullptr)
        return { resultServiceNotRunning, nullptr };
    return { resultOk, std::make_unique<TreeActivation> (std::move (connection), processId) };
}
} // namespace platform
