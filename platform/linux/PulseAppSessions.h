#pragma once

#include "platform/AudioSessions.h"

#include <pulse/operation.h>
#include <pulse/volume.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform
{
class PulseConnection;
class SinkInputVolumes;

struct InputVolume
{
    pa_cvolume volume {};
    bool readable = false;
    bool writable = false;
};

// One playback stream (sink input) as the server lists it.
struct SinkInputFacts
{
    uint32_t index = 0;
    uint32_t sink = 0;
    uint32_t processId = 0; // 0 when the stream does not say
    std::string restoreKey; // what the server keeps the app's volume under
    InputVolume volume;
};

// The playback streams on one sink; nothing when the server does not answer.
std::optional<std::vector<SinkInputFacts>> listSinkInputs (PulseConnection& connection, uint32_t sinkIndex);

// The server's volumes are cubic steps; the sessions speak the linear factor
// the samples are multiplied by, so 1e-5 is -100 dB both ways.
float linearVolume (const pa_cvolume& volume);
pa_volume_t serverVolume (float linear);

// Streams' restore keys start with this.
inline constexpr char restoreKeyPrefix[] = "sink-input";

// The apps' sessions are the playback streams of the default sink. A session
// is one stream; its identifier across app restarts names the sink and the
// app's restore key: the server keeps an app's volume under that key and
// starts the app's next stream at it. A listing brings
// every stream's volume along, and volume changes travel together: a pass
// over the sessions costs the server a few answers, not several per stream.
class PulseAudioSessions final : public AudioSessions
{
public:
    PulseAudioSessions();
    ~PulseAudioSessions() override;

    std::optional<AudioSessionList> renderSessions() override;
    void applyVolumes() override;
    bool keepAppVolume (const std::string& sessionId, float volume) override;
    // Another server of the user's (or another user's) plays apps this one never hears.
    bool everyProcessHeard() const override { return false; }

private:
    std::shared_ptr<SinkInputVolumes> server();

    std::shared_ptr<SinkInputVolumes> server_;
};
} // namespace platform
