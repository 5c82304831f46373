/*
 * Simulates media sessions for tests. Each session keeps its track, thumbnail, timeline and status
 * under a lock and logs every command. A test can script a call by name to refuse, fail, or block
 * on a Latch until released. A script that returns a reply replaces the default behaviour, and one
 * that returns nothing lets the default run. The session manager returns sessions in the order
 * they were added, and an explicitly chosen current session takes priority.
 */
#include "platform/sim/SimMediaSessions.h"

#include <algorithm>
#include <chrono>

namespace platform::sim
{
void Latch::open()
{
    const std::scoped_lock hold (lock);
    isOpen = true;
    // Once open the latch stays open, so later waits return at once.
    changed.notify_all();
}

void Latch::wait()
{
    std::unique_lock hold (lock);
    // The arrival is counted and announced before blocking, so a test waiting in waitForArrival
    // learns that a thread has reached the latch.
    ++arrived;
    changed.notify_all();
    changed.wait (hold, [this] { return isOpen; });
}

bool Latch::waitForArrival (int timeoutMs)
{
    std::unique_lock hold (lock);
    // The arrival count is never reset, so this returns true whenever any thread has ever arrived;
    // it returns false only when none arrives within the timeout.
    return changed.wait_for (hold, std::chrono::milliseconds (timeoutMs), [this] { return arrived > 0; });
}

SimMediaSession::SimMediaSession (std::string appUserModelId) : appId (std::move (appUserModelId))
{
}

std::optional<MediaReply<bool>> SimMediaSession::scripted (const std::string& call, int64_t argument)
{
    // The script is copied under the lock and run after it is released, so a script blocked on a
    // latch does not keep other threads out of the session. A call with no script yields nullopt,
    // which means the default behaviour.
    Script behaviour;
    {
        const std::scoped_lock hold (lock);
        if (const auto found = scripts.find (call); found != scripts.end())
            behaviour = found->second;
    }
    return behaviour ? behaviour (argument) : std::nullopt;
}

template <typename Value>
MediaReply<Value> SimMediaSession::read (const std::string& call, std::function<Value()> value)
{
    // Reads pass argument 0 and only honour a failing reply; a reply that is not a failure, such
    // as the one from refuse, still lets the value be read.
    if (const auto reply = scripted (call, 0); reply && reply->failed())
        return MediaReply<Value>::failure (reply->failureCode);
    const std::scoped_lock hold (lock);
    return { value(), 0 };
}

MediaReply<bool> SimMediaSession::command (const std::string& call, int64_t argument, std::function<void()> effect)
{
    {
        const std::scoped_lock hold (lock);
        // Logged before any script runs, so refused, failed and blocked commands still appear. A
        // seek records its argument, for example "seek 50000".
        log.push_back (call == "seek" ? call + " " + std::to_string (argument) : call);
    }
    // A scripted reply is returned as is and the effect never runs, so state stays unchanged.
    if (const auto reply = scripted (call, argument))
        return *reply;
    const std::scoped_lock hold (lock);
    // The effect runs under the lock, so readers never see a half-applied change.
    effect();
    return { true, 0 };
}

MediaReply<std::string> SimMediaSession::sourceAppUserModelId()
{
    return read<std::string> ("appId", [this] { return appId; });
}

MediaReply<MediaProperties> SimMediaSession::mediaProperties()
{
    return read<MediaProperties> ("properties", [this] { return properties; });
}

MediaReply<std::vector<uint8_t>> SimMediaSession::thumbnail()
{
    return read<std::vector<uint8_t>> ("thumbnail", [this] { return picture; });
}

MediaReply<MediaTimeline> SimMediaSession::timeline()
{
    return read<MediaTimeline> ("timeline", [this] { return currentTimeline; });
}

MediaReply<MediaPlaybackInfo> SimMediaSession::playbackInfo()
{
    return read<MediaPlaybackInfo> ("playbackInfo", [this] { return MediaPlaybackInfo { currentStatus, positionEnabled }; });
}

MediaReply<bool> SimMediaSession::tryPlay()
{
    return command ("play", 0, [this] { currentStatus = MediaPlaybackStatus::playing; });
}

MediaReply<bool> SimMediaSession::tryPause()
{
    return command ("pause", 0, [this] { currentStatus = MediaPlaybackStatus::paused; });
}

MediaReply<bool> SimMediaSession::trySkipNext()
{
    // Skipping changes no state; it is visible only in the command log.
    return command ("next", 0, [] {});
}

MediaReply<bool> SimMediaSession::trySkipPrevious()
{
    return command ("previous", 0, [] {});
}

MediaReply<bool> SimMediaSession::tryChangePlaybackPosition (int64_t ticks)
{
    return command ("seek", ticks, [this, ticks] { currentTimeline.positionTicks = ticks; });
}

void SimMediaSession::setTrack (std::string title, std::string artist, std::string album)
{
    const std::scoped_lock hold (lock);
    properties = { std::move (title), std::move (artist), std::move (album) };
}

void SimMediaSession::setThumbnail (std::vector<uint8_t> bytes)
{
    const std::scoped_lock hold (lock);
    picture = std::move (bytes);
}

void SimMediaSession::setTimeline (MediaTimeline timeline)
{
    const std::scoped_lock hold (lock);
    currentTimeline = timeline;
}

void SimMediaSession::setStatus (MediaPlaybackStatus status)
{
    const std::scoped_lock hold (lock);
    currentStatus = status;
}

void SimMediaSession::setPositionEnabled (bool enabled)
{
    const std::scoped_lock hold (lock);
    positionEnabled = enabled;
}

MediaPlaybackStatus SimMediaSession::status()
{
    const std::scoped_lock hold (lock);
    return currentStatus;
}

int64_t SimMediaSession::positionTicks()
{
    const std::scoped_lock hold (lock);
    return currentTimeline.positionTicks;
}

void SimMediaSession::script (const std::string& call, Script behaviour)
{
    const std::scoped_lock hold (lock);
    scripts[call] = std::move (behaviour);
}

void SimMediaSession::refuse (const std::string& call)
{
    // Returns false with code 0: the call is declined rather than failed.
    script (call, [] (int64_t) { return std::optional (MediaReply<bool> { false, 0 }); });
}

void SimMediaSession::fail (const std::string& call, int32_t code)
{
    script (call, [code] (int64_t) { return std::optional (MediaReply<bool>::failure (code)); });
}

void SimMediaSession::blockAt (const std::string& call, std::shared_ptr<Latch> latch)
{
    script (call, [latch] (int64_t) -> std::optional<MediaReply<bool>>
            {
                // After release the script returns nothing, so the call then goes on to its
                // default behaviour.
                latch->wait();
                return std::nullopt;
            });
}

std::vector<std::string> SimMediaSession::commands()
{
    const std::scoped_lock hold (lock);
    return log;
}

int SimMediaSession::countOf (const std::string& command)
{
    const std::scoped_lock hold (lock);
    return static_cast<int> (std::count (log.begin(), log.end(), command));
}

MediaReply<MediaSessionRef> SimMediaSessions::currentSession()
{
    const std::scoped_lock hold (lock);
    // Any nonzero code makes the manager fail; failManager (0) restores normal answers.
    if (managerFailure != 0)
        return MediaReply<MediaSessionRef>::failure (managerFailure);
    if (current != nullptr)
        return { current, 0 };
    // Without an explicit current session, the first one added is used, or null with success when
    // there are none.
    return { sessions.empty() ? nullptr : sessions.front(), 0 };
}

MediaReply<std::vector<MediaSessionRef>> SimMediaSessions::allSessions()
{
    const std::scoped_lock hold (lock);
    if (managerFailure != 0)
        return MediaReply<std::vector<MediaSessionRef>>::failure (managerFailure);
    return { { sessions.begin(), sessions.end() }, 0 };
}

std::shared_ptr<SimMediaSession> SimMediaSessions::add (std::string appUserModelId)
{
    // The session is built before the lock is taken; only the list change needs it.
    auto session = std::make_shared<SimMediaSession> (std::move (appUserModelId));
    const std::scoped_lock hold (lock);
    sessions.push_back (session);
    return session;
}

void SimMediaSessions::remove (const std::shared_ptr<SimMediaSession>& session)
{
    const std::scoped_lock hold (lock);
    std::erase (sessions, session);
    // Removing the current session also clears it, so currentSession falls back to the first
    // remaining session.
    if (current == session)
        current = nullptr;
}

void SimMediaSessions::setCurrent (std::shared_ptr<SimMediaSession> session)
{
    const std::scoped_lock hold (lock);
    current = std::move (session);
}

void SimMediaSessions::failManager (int32_t code)
{
    const std::scoped_lock hold (lock);
    managerFailure = code;
}
} // namespace platform::sim
