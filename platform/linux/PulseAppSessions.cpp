#include "platform/linux/PulseAppSessions.h"

#include "platform/linux/PulseConnection.h"
#include "platform/linux/PulseSinks.h"

#include <pulse/ext-stream-restore.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/subscribe.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <map>

namespace platform
{
namespace
{
constexpr auto sessionsConnectTimeout = std::chrono::milliseconds (2000);
constexpr auto queryTimeout = std::chrono::milliseconds (1000);
constexpr std::size_t longestNameBytes = 200;

// A stream's properties come from the app: bounded, without control
// characters, so they fit one line of the volumes file.
std::string cleanProperty (const pa_proplist* properties, const char* key)
{
    const char* value = properties != nullptr ? pa_proplist_gets (properties, key) : nullptr;
    std::string text = value != nullptr ? std::string (value).substr (0, longestNameBytes) : std::string();
    for (auto& c : text)
        if (static_cast<unsigned char> (c) < 0x20 || c == 0x7f)
            c = '?';
    return text;
}

uint32_t processIdOf (const pa_proplist* properties)
{
    const char* value = properties != nullptr ? pa_proplist_gets (properties, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
    if (value == nullptr)
        return 0;
    uint32_t processId = 0;
    const std::string_view text (value);
    const auto result = std::from_chars (text.data(), text.data() + text.size(), processId);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() ? processId : 0;
}

// PipeWire lists a new stream at volume 0 for a moment, until its own volume
// arrives; taken for the user's volume, it would be put back as silence. A
// stream at 0 is silent either way and needs no turning down, so nothing is
// lost by reading 0 as unknown.
bool volumeKnown (const pa_sink_input_info& info)
{
    return info.has_volume != 0 && pa_cvolume_valid (&info.volume) != 0 && pa_cvolume_is_muted (&info.volume) == 0;
}

InputVolume volumeOf (const pa_sink_input_info& info)
{
    return InputVolume { info.volume, volumeKnown (info), info.volume_writable != 0 };
}

// The name the server keeps the stream's volume under (module-stream-restore,
// or pipewire-pulse for WirePlumber's restore-stream): the stream says it when
// the module named it, and is otherwise named by the module's own rule.
std::string restoreKeyOf (const pa_proplist* properties)
{
    if (auto named = cleanProperty (properties, "module-stream-restore.id"); ! named.empty())
        return named;
    for (const auto& [key, by] : { std::pair { PA_PROP_MEDIA_ROLE, "media-role" },
                                   std::pair { PA_PROP_APPLICATION_ID, "application-id" },
                                   std::pair { PA_PROP_APPLICATION_NAME, "application-name" },
                                   std::pair { PA_PROP_MEDIA_NAME, "media-name" } })
        if (auto value = cleanProperty (properties, key); ! value.empty())
            return std::string (restoreKeyPrefix) + "-by-" + by + ":" + value;
    return std::string (restoreKeyPrefix) + "-fallback";
}

SinkInputFacts factsOf (const pa_sink_input_info& info)
{
    return SinkInputFacts { info.index,
                            info.sink,
                            processIdOf (info.proplist),
                            restoreKeyOf (info.proplist),
                            volumeOf (info) };
}

// A session identifier names the sink, then (after the first '|', which no
// sink name holds) the app's restore key.
std::string sessionIdOf (const SinkFacts& sink, const SinkInputFacts& input)
{
    return sink.name + "|" + input.restoreKey;
}

// Empty when the identifier names no stream's restore key (as one from a
// volumes file of an older helper may not).
std::string restoreKeyIn (const std::string& sessionId)
{
    const auto separator = sessionId.find ('|');
    if (separator == std::string::npos)
        return {};
    auto key = sessionId.substr (separator + 1);
    return key.starts_with (std::string (restoreKeyPrefix) + "-") ? key : std::string();
}

// One entry of the server's restore table, as read.
struct KeptEntry
{
    pa_channel_map channels {};
    pa_cvolume volume {};
    std::optional<std::string> device;
    int muted = 0;
};

struct KeptEntryReading
{
    std::string key;
    std::optional<KeptEntry> entry;
    bool failed = false;
};

struct SinkInputListing
{
    std::vector<SinkInputFacts> inputs;
    SinkInputVolumes* volumes = nullptr; // told of each stream as its answer is handled
};

void noteSinkInput (SinkInputListing& listing, const pa_sink_input_info* info, int endOfList);
// Every playback stream of the server, once the operation is done.
pa_operation* requestSinkInputs (PulseConnection& connection, SinkInputListing& listing);

std::vector<SinkInputFacts> onSink (std::vector<SinkInputFacts> inputs, uint32_t sinkIndex)
{
    std::erase_if (inputs, [sinkIndex] (const SinkInputFacts& input) { return input.sink != sinkIndex; });
    return inputs;
}
} // namespace

// The connection the sessions share. The volumes a listing brought are kept
// until the server reports a change of their stream, so the sessions of a
// pass read them without asking again. Volume changes are sent without
// waiting for each; waitForChanges waits for all of them at once.
class SinkInputVolumes
{
public:
    static std::shared_ptr<SinkInputVolumes> open()
    {
        auto connection = PulseConnection::open (pulseClientName, sessionsConnectTimeout);
        if (connection == nullptr)
            return nullptr;
        auto volumes = std::shared_ptr<SinkInputVolumes> (new SinkInputVolumes (std::move (connection)));
        return volumes->subscribe() ? volumes : nullptr;
    }

    ~SinkInputVolumes()
    {
        pa_context_set_subscribe_callback (connection_->context(), nullptr, nullptr);
        for (const auto& change : changes)
        {
            pa_operation_cancel (change.operation);
            pa_operation_unref (change.operation);
        }
    }

    SinkInputVolumes (const SinkInputVolumes&) = delete;
    SinkInputVolumes& operator= (const SinkInputVolumes&) = delete;

    PulseConnection& connection() { return *connection_; }

    // Called as an answer is handled, so that a report of a later change,
    // handled after it, still finds it to drop.
    void remember (uint32_t index, const InputVolume& volume) { known[index] = volume; }

    // Reports of changes that came meanwhile are handled first; a stream
    // they name is asked for afresh.
    std::optional<InputVolume> current (uint32_t index)
    {
        if (! connection_->dispatchPending())
            return std::nullopt;
        if (const auto found = known.find (index); found != known.end())
            return found->second;
        SinkInputListing listing { {}, this };
        auto onInput = [] (pa_context*, const pa_sink_input_info* info, int endOfList, void* user) {
            noteSinkInput (*static_cast<SinkInputListing*> (user), info, endOfList);
        };
        if (! connection_->complete (pa_context_get_sink_input_info (connection_->context(), index, onInput, &listing),
                                     queryTimeout)
            || listing.inputs.empty())
            return std::nullopt;
        return listing.inputs.front().volume;
    }

    // The channels keep their balance: the loudest one takes the new volume.
    bool change (uint32_t index, float linear)
    {
        auto volume = current (index);
        if (! volume || ! volume->readable || ! volume->writable || ! std::isfinite (linear) || linear < 0.0f)
            return false;
        const pa_volume_t wanted = serverVolume (linear);
        pa_cvolume_scale (&volume->volume, wanted);
        auto* operation = pa_context_set_sink_input_volume (connection_->context(), index, &volume->volume, nullptr, nullptr);
        if (operation == nullptr)
            return false;
        changes.push_back ({ operation, index, wanted });
        known.erase (index);
        // On its way now, not at the next wait.
        connection_->dispatchPending();
        return true;
    }

    // PulseAudio has applied a change by the time it answers it; PipeWire's
    // server answers first and applies it a moment later, and reports the
    // stream changed then. Either way this returns once every stream plays at
    // its new volume, has gone, or the time is up.
    void waitForChanges()
    {
        const auto deadline = std::chrono::steady_clock::now() + queryTimeout;
        connection_->runUntil ([this] { return std::none_of (changes.begin(), changes.end(), running); }, queryTimeout);
        std::vector<Change> unconfirmed;
        for (const auto& change : changes)
        {
            if (pa_operation_get_state (change.operation) == PA_OPERATION_DONE)
                unconfirmed.push_back (change);
            else
                pa_operation_cancel (change.operation);
            pa_operation_unref (change.operation);
        }
        changes.clear();
        while (! unconfirmed.empty() && listAll())
        {
            std::erase_if (unconfirmed, [this] (const Change& change) { return applied (change); });
            if (unconfirmed.empty())
                return;
            const bool reported = connection_->runUntil (
                [&] {
                    return std::any_of (unconfirmed.begin(), unconfirmed.end(),
                                        [this] (const Change& change) { return ! known.contains (change.index); });
                },
                std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()));
            if (! reported)
                return;
        }
    }

    // What the server keeps for the restore key: its entry is rewritten with
    // the volume, the channels keeping their balance, nothing else changed;
    // one is written when there is none.
    bool keep (const std::string& restoreKey, float linear)
    {
        KeptEntryReading reading { restoreKey, std::nullopt, false };
        auto onEntry = [] (pa_context*, const pa_ext_stream_restore_info* info, int endOfList, void* user) {
            auto& found = *static_cast<KeptEntryReading*> (user);
            if (endOfList < 0)
                found.failed = true;
            else if (endOfList == 0 && info != nullptr && info->name != nullptr && found.key == info->name)
                found.entry = KeptEntry { info->channel_map, info->volume,
                                          info->device != nullptr ? std::optional<std::string> (info->device) : std::nullopt,
                                          info->mute };
        };
        if (! connection_->complete (pa_ext_stream_restore_read (connection_->context(), onEntry, &reading), queryTimeout))
            return false;
        if (reading.failed)
            return pa_context_errno (connection_->context()) == PA_ERR_NOEXTENSION; // the server keeps nothing
        // pipewire-pulse lists only what was written through it, not what
        // WirePlumber keeps: an app without an entry gets a stereo one.
        auto entry = reading.entry.value_or (KeptEntry {});
        if (pa_channel_map_valid (&entry.channels) == 0)
            pa_channel_map_init_stereo (&entry.channels);
        if (pa_cvolume_compatible_with_channel_map (&entry.volume, &entry.channels) == 0)
            pa_cvolume_set (&entry.volume, entry.channels.channels, PA_VOLUME_NORM);
        pa_cvolume_scale (&entry.volume, serverVolume (linear));
        const pa_ext_stream_restore_info info { restoreKey.c_str(), entry.channels, entry.volume,
                                                entry.device ? entry.device->c_str() : nullptr, entry.muted };
        bool written = false;
        auto onWritten = [] (pa_context*, int success, void* user) { *static_cast<bool*> (user) = success != 0; };
        return connection_->complete (pa_ext_stream_restore_write (connection_->context(), PA_UPDATE_REPLACE, &info, 1, 0,
                                                                   onWritten, &written),
                                      queryTimeout)
               && written;
    }

private:
    struct Change
    {
        pa_operation* operation = nullptr;
        uint32_t index = 0;
        pa_volume_t wanted = PA_VOLUME_NORM;
    };

    static bool running (const Change& change)
    {
        return pa_operation_get_state (change.operation) == PA_OPERATION_RUNNING;
    }

    // Gone, or at the wanted step (PipeWire keeps volumes as floats: a step
    // either way is the same volume).
    bool applied (const Change& change) const
    {
        const auto found = known.find (change.index);
        if (found == known.end() || ! found->second.readable)
            return true;
        const pa_volume_t now = pa_cvolume_max (&found->second.volume);
        return (now > change.wanted ? now - change.wanted : change.wanted - now) <= 1;
    }

    // Every stream's volume afresh; a stream that has gone is forgotten.
    bool listAll()
    {
        known.clear();
        SinkInputListing listing { {}, this };
        return connection_->complete (requestSinkInputs (*connection_, listing), queryTimeout);
    }

    explicit SinkInputVolumes (std::shared_ptr<PulseConnection> connection) : connection_ (std::move (connection)) {}

    bool subscribe()
    {
        auto onEvent = [] (pa_context*, pa_subscription_event_type_t, uint32_t index, void* user) {
            static_cast<SinkInputVolumes*> (user)->known.erase (index);
        };
        pa_context_set_subscribe_callback (connection_->context(), onEvent, this);
        return connection_->complete (
            pa_context_subscribe (connection_->context(), PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr), queryTimeout);
    }

    std::shared_ptr<PulseConnection> connection_;
    std::map<uint32_t, InputVolume> known; // by playback stream
    std::vector<Change> changes;           // sent, not yet waited for
};

namespace
{
void noteSinkInput (SinkInputListing& listing, const pa_sink_input_info* info, int endOfList)
{
    if (endOfList != 0 || info == nullptr)
        return;
    listing.inputs.push_back (factsOf (*info));
    if (listing.volumes != nullptr)
        listing.volumes->remember (info->index, listing.inputs.back().volume);
}

pa_operation* requestSinkInputs (PulseConnection& connection, SinkInputListing& listing)
{
    auto onInput = [] (pa_context*, const pa_sink_input_info* info, int endOfList, void* user) {
        noteSinkInput (*static_cast<SinkInputListing*> (user), info, endOfList);
    };
    return pa_context_get_sink_input_info_list (connection.context(), onInput, &listing);
}

class PulseAudioSession final : public AudioSession
{
public:
    PulseAudioSession (std::shared_ptr<SinkInputVolumes> server, const SinkFacts& sink, SinkInputFacts input)
        : server (std::move (server)), input (std::move (input)), identifier (sessionIdOf (sink, this->input))
    {
    }

    uint32_t processId() override { return input.processId; }
    std::string instanceId() override { return std::to_string (input.index); }
    std::string sessionId() override { return identifier; }

    std::optional<float> volume() override
    {
        const auto current = server->current (input.index);
        if (! current || ! current->readable)
            return std::nullopt;
        return linearVolume (current->volume);
    }

    bool setVolume (float volume) override { return server->change (input.index, volume); }

private:
    std::shared_ptr<SinkInputVolumes> server;
    SinkInputFacts input;
    std::string identifier;
};
} // namespace

std::optional<std::vector<SinkInputFacts>> listSinkInputs (PulseConnection& connection, uint32_t sinkIndex)
{
    SinkInputListing listing;
    if (! connection.complete (requestSinkInputs (connection, listing), queryTimeout))
        return std::nullopt;
    return onSink (std::move (listing.inputs), sinkIndex);
}

float linearVolume (const pa_cvolume& volume)
{
    return static_cast<float> (pa_sw_volume_to_linear (pa_cvolume_max (&volume)));
}

pa_volume_t serverVolume (float linear)
{
    return pa_sw_volume_from_linear (static_cast<double> (linear));
}

PulseAudioSessions::PulseAudioSessions() = default;
PulseAudioSessions::~PulseAudioSessions() = default;

// Opened on first use and again after the server went away.
std::shared_ptr<SinkInputVolumes> PulseAudioSessions::server()
{
    if (server_ == nullptr || ! server_->connection().ready())
        server_ = SinkInputVolumes::open();
    return server_;
}

// The default sink and every stream travel in one exchange.
std::optional<AudioSessionList> PulseAudioSessions::renderSessions()
{
    auto volumes = server();
    if (volumes == nullptr)
        return AudioSessionList {};
    auto& connection = volumes->connection();
    std::optional<SinkFacts> sink;
    SinkInputListing listing { {}, volumes.get() };
    auto* sinkRequest = requestDefaultSink (connection, sink);
    auto* inputsRequest = requestSinkInputs (connection, listing);
    const bool sinkKnown = connection.complete (sinkRequest, queryTimeout);
    // A busy server can miss the limit: that says nothing of its streams.
    if (! connection.complete (inputsRequest, queryTimeout) || ! sinkKnown)
        return std::nullopt;
    AudioSessionList sessions;
    if (! sink)
        return sessions;
    for (auto& input : onSink (std::move (listing.inputs), sink->index))
        sessions.push_back (std::make_shared<PulseAudioSession> (volumes, *sink, std::move (input)));
    return sessions;
}

void PulseAudioSessions::applyVolumes()
{
    if (server_ != nullptr)
        server_->waitForChanges();
}

bool PulseAudioSessions::keepAppVolume (const std::string& sessionId, float volume)
{
    const auto restoreKey = restoreKeyIn (sessionId);
    if (restoreKey.empty() || ! std::isfinite (volume) || volume < 0.0f)
        return true; // not a key the server could keep anything under
    auto volumes = server();
    return volumes != nullptr && volumes->keep (restoreKey, volume);
}
} // namespace platform
