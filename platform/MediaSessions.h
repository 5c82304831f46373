#pragma once

#include "platform/ResultCodes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform
{
// The system's media sessions: one per app that publishes what it plays.
// Every call blocks until the system answers (the real implementation bounds
// that wait) and keeps three outcomes apart: a value (for requests, accepted
// or refused) or a failure with the system's code.
namespace mediaFailure
{
constexpr int32_t canceled = kERROR_CANCELLED;
constexpr int32_t timedOut = kERROR_TIMEOUT;
constexpr int32_t unavailable = kERROR_NOT_READY; // the app left or the service is not there
constexpr int32_t malformed = kE_UNEXPECTED;      // an answer of the wrong shape
} // namespace mediaFailure

template <typename Value>
struct MediaReply
{
    Value value {};
    int32_t failureCode = 0; // 0 = the call succeeded

    bool failed() const { return failureCode != 0; }
    static MediaReply failure (int32_t code) { return { Value {}, code }; }
};

enum class MediaPlaybackStatus : int
{
    closed = 0,
    opened = 1,
    changing = 2,
    stopped = 3,
    playing = 4,
    paused = 5
};

struct MediaProperties // UTF-8
{
    std::string title;
    std::string artist;
    std::string albumTitle;
};

struct MediaTimeline // 100 ns ticks
{
    int64_t positionTicks = 0;
    int64_t endTimeTicks = 0;
    int64_t lastUpdatedTicks = 0; // since 1601-01-01 UTC, like a system DateTime
};

struct MediaPlaybackInfo
{
    MediaPlaybackStatus status = MediaPlaybackStatus::closed;
    bool positionEnabled = false; // the session takes position changes
};

class MediaSession
{
public:
    virtual ~MediaSession() = default;
    virtual MediaReply<std::string> sourceAppUserModelId() = 0;
    virtual MediaReply<MediaProperties> mediaProperties() = 0;
    // The cover picture's bytes; empty = the session has none.
    virtual MediaReply<std::vector<uint8_t>> thumbnail() = 0;
    virtual MediaReply<MediaTimeline> timeline() = 0;
    virtual MediaReply<MediaPlaybackInfo> playbackInfo() = 0;

    // true = accepted, false = refused.
    virtual MediaReply<bool> tryPlay() = 0;
    virtual MediaReply<bool> tryPause() = 0;
    virtual MediaReply<bool> trySkipNext() = 0;
    virtual MediaReply<bool> trySkipPrevious() = 0;
    virtual MediaReply<bool> tryChangePlaybackPosition (int64_t ticks) = 0;
};

using MediaSessionRef = std::shared_ptr<MediaSession>;

// The session manager, asked anew by every call.
class MediaSessions
{
public:
    virtual ~MediaSessions() = default;
    // The session the system calls current; null when there is none.
    virtual MediaReply<MediaSessionRef> currentSession() = 0;
    // All sessions in the system's order.
    virtual MediaReply<std::vector<MediaSessionRef>> allSessions() = 0;
};
} // namespace platform
