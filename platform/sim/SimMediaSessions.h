#pragma once

#include "platform/MediaSessions.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::sim
{
// A gate a scripted call waits at until the test opens it.
class Latch
{
public:
    void open();
    void wait();
    // True once some call is waiting at the gate (real ms to wait for it).
    bool waitForArrival (int timeoutMs = 20000);

private:
    std::mutex lock;
    std::condition_variable changed;
    bool isOpen = false;
    int arrived = 0;
};

// One app's media session. Commands accept by default and change the state
// as an app would; a test can script any call to refuse, fail, block or act.
class SimMediaSession : public MediaSession
{
public:
    explicit SimMediaSession (std::string appUserModelId);

    MediaReply<std::string> sourceAppUserModelId() override;
    MediaReply<MediaProperties> mediaProperties() override;
    MediaReply<std::vector<uint8_t>> thumbnail() override;
    MediaReply<MediaTimeline> timeline() override;
    MediaReply<MediaPlaybackInfo> playbackInfo() override;
    MediaReply<bool> tryPlay() override;
    MediaReply<bool> tryPause() override;
    MediaReply<bool> trySkipNext() override;
    MediaReply<bool> trySkipPrevious() override;
    MediaReply<bool> tryChangePlaybackPosition (int64_t ticks) override;

    void setTrack (std::string title, std::string artist, std::string album = {});
    void setThumbnail (std::vector<uint8_t> bytes);
    void setTimeline (MediaTimeline timeline);
    void setStatus (MediaPlaybackStatus status);
    void setPositionEnabled (bool enabled);
    MediaPlaybackStatus status();
    int64_t positionTicks();

    // Calls are named "appId", "properties", "thumbnail", "timeline",
    // "playbackInfo", "play", "pause", "next", "previous", "seek".
    using Script = std::function<std::optional<MediaReply<bool>> (int64_t argument)>;
    // Runs before the call; a reply it gives replaces the call's own answer
    // (for reads, only its failure code counts).
    void script (const std::string& call, Script behaviour);
    void refuse (const std::string& call);
    void fail (const std::string& call, int32_t code);
    void blockAt (const std::string& call, std::shared_ptr<Latch> latch);

    // "play", "pause", "seek 123", ... in call order; reads are not logged.
    std::vector<std::string> commands();
    int countOf (const std::string& command);

private:
    std::optional<MediaReply<bool>> scripted (const std::string& call, int64_t argument);
    template <typename Value>
    MediaReply<Value> read (const std::string& call, std::function<Value()> value);
    MediaReply<bool> command (const std::string& call, int64_t argument, std::function<void()> effect);

    std::mutex lock;
    std::string appId;
    MediaProperties properties;
    std::vector<uint8_t> picture;
    MediaTimeline currentTimeline;
    MediaPlaybackStatus currentStatus = MediaPlaybackStatus::paused;
    bool positionEnabled = true;
    std::map<std::string, Script> scripts;
    std::vector<std::string> log;
};

class SimMediaSessions : public MediaSessions
{
public:
    MediaReply<MediaSessionRef> currentSession() override;
    MediaReply<std::vector<MediaSessionRef>> allSessions() override;

    std::shared_ptr<SimMediaSession> add (std::string appUserModelId);
    void remove (const std::shared_ptr<SimMediaSession>& session);
    // Null: the first session counts as current; else that one.
    void setCurrent (std::shared_ptr<SimMediaSession> session);
    // Every request of the manager fails with this code (0 = none).
    void failManager (int32_t code);

private:
    std::mutex lock;
    std::vector<std::shared_ptr<SimMediaSession>> sessions;
    std::shared_ptr<SimMediaSession> current;
    int32_t managerFailure = 0;
};
} // namespace platform::sim
