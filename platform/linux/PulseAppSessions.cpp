#include "platform/linux/PulseAppSessions.h"

#include "platform/linux/PulseConnection.h"
#include "platform/linux/PulseSinks.h"

#include <pulse/introspect.h>
#include <pulse/proplist.h>

#include <charconv>
#include <chrono>
#include <cmath>

namespace platform
{
namespace
{
constexpr auto connectTimeout = std::chrono::milliseconds (2000);
constexpr auto queryTimeout = std::chrono::milliseconds (1000);
constexpr char clientName[] = "Quorvale Ruvezud Audio Helper";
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

struct InputVolume
{
    pa_cvolume volume {};
    bool readable = false;
    bool writable = false;
};

std::optional<InputVolume> readInputVolume (PulseConnection& connection, uint32_t index)
{
    std::optional<InputVolume> found;
    auto onInput = [] (pa_context*, const pa_sink_input_info* info, int endOfList, void* user) {
        auto& out = *static_cast<std::optional<InputVolume>*> (user);
        if (endOfList != 0 || info == nullptr)
            return;
        out = InputVolume { info->volume, info->has_volume != 0 && pa_cvolume_valid (&info->volume) != 0,
                            info->volume_writable != 0 };
    };
    if (! connection.complete (pa_context_get_sink_input_info (connection.context(), index, onInput, &found), queryTimeout))
        return std::nullopt;
    return found;
}

class PulseAudioSession final : public AudioSession
{
public:
    PulseAudioSession (std::shared_ptr<PulseConnection> connection, const SinkFacts& sink, SinkInputFacts input)
        : connection (std::move (connection)),
          input (std::move (input)),
          identifier (sink.name + "|" + this->input.binary + "|" + this->input.applicationName)
    {
    }

    uint32_t processId() override { return input.processId; }
    std::string instanceId() override { return std::to_string (input.index); }
    std::string sessionId() override { return identifier; }

    std::optional<float> volume() override
    {
        const auto current = readInputVolume (*connection, input.index);
        if (! current || ! current->readable)
            return std::nullopt;
        return linearVolume (current->volume);
    }

    // The channels keep their balance: the loudest one takes the new volume.
    bool setVolume (float volume) override
    {
        auto current = readInputVolume (*connection, input.index);
        if (! current || ! current->readable || ! current->writable || ! std::isfinite (volume) || volume < 0.0f)
            return false;
        pa_cvolume_scale (&current->volume, serverVolume (volume));
        bool accepted = false;
        auto onDone = [] (pa_context*, int success, void* user) { *static_cast<bool*> (user) = success != 0; };
        return connection->complete (pa_context_set_sink_input_volume (connection->context(), input.index,
                                                                       &current->volume, onDone, &accepted),
                                     queryTimeout)
            && accepted;
    }

private:
    std::shared_ptr<PulseConnection> connection;
    SinkInputFacts input;
    std::string identifier;
};
} // namespace

std::optional<std::vector<SinkInputFacts>> listSinkInputs (PulseConnection& connection, uint32_t sinkIndex)
{
    struct Listing
    {
        uint32_t sink;
        std::vector<SinkInputFacts> inputs;
    } listing { sinkIndex, {} };
    auto onInput = [] (pa_context*, const pa_sink_input_info* info, int endOfList, void* user) {
        auto& out = *static_cast<Listing*> (user);
        if (endOfList != 0 || info == nullptr || info->sink != out.sink)
            return;
        out.inputs.push_back (SinkInputFacts { info->index, processIdOf (info->proplist),
                                               cleanProperty (info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY),
                                               cleanProperty (info->proplist, PA_PROP_APPLICATION_NAME) });
    };
    if (! connection.complete (pa_context_get_sink_input_info_list (connection.context(), onInput, &listing), queryTimeout))
        return std::nullopt;
    return std::move (listing.inputs);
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
std::shared_ptr<PulseConnection> PulseAudioSessions::connection()
{
    if (connection_ == nullptr || ! connection_->ready())
        connection_ = PulseConnection::open (clientName, connectTimeout);
    return connection_;
}

std::vector<std::shared_ptr<AudioSession>> PulseAudioSessions::renderSessions()
{
    auto server = connection();
    if (server == nullptr)
        return {};
    const auto sink = describeDefaultSink (*server);
    if (! sink)
        return {};
    const auto inputs = listSinkInputs (*server, sink->index);
    if (! inputs)
        return {};
    std::vector<std::shared_ptr<AudioSession>> sessions;
    for (const auto& input : *inputs)
        sessions.push_back (std::make_shared<PulseAudioSession> (server, *sink, input));
    return sessions;
}
} // namespace platform
