#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform
{
// One audio session of a render device, with its own volume control.
class AudioSession
{
public:
    virtual ~AudioSession() = default;
    // The process that plays through the session; 0 when the system does not say.
    virtual uint32_t processId() = 0;
    // Unique to this session; empty when the system gives none.
    virtual std::string instanceId() = 0;
    // Names the app's session across restarts of the app: the system keeps
    // the app's volume under it, and starts the app's next session at it.
    virtual std::string sessionId() = 0;
    // The session's volume, 0..1, as last set, to within the system's own
    // volume steps; nothing when the session offers no volume control or it
    // cannot be read.
    virtual std::optional<float> volume() = 0;
    // Asks for a new volume; the change may still be on its way when this
    // returns (see AudioSessions::applyVolumes). False when it could not be
    // asked for.
    virtual bool setVolume (float volume) = 0;
};

using AudioSessionList = std::vector<std::shared_ptr<AudioSession>>;

// The audio sessions of every active render device.
class AudioSessions
{
public:
    virtual ~AudioSessions() = default;
    // The sessions that have not expired; devices or sessions that cannot be
    // read are left out. Nothing when the system is there but did not answer
    // in time: its sessions are then unknown, not ended.
    virtual std::optional<AudioSessionList> renderSessions() = 0;
    // Returns once the system has applied, or refused, every volume change
    // its sessions asked for so far.
    virtual void applyVolumes() = 0;
    // Sets the volume the system keeps for the app of `sessionId`: the one its
    // next session starts at. True once the system confirmed it, and when it
    // keeps no volume for that app; false when it could not be set (the
    // system offers no way to, or could not be reached).
    virtual bool keepAppVolume (const std::string& sessionId, float volume) = 0;
    // Whether every process plays through these sessions. Where a user may
    // run several sound servers, a process is only heard here while it has
    // a session on this one.
    virtual bool everyProcessHeard() const = 0;
};
} // namespace platform
