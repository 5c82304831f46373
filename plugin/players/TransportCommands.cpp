/*
 * Sends transport and seek commands to media sessions through the media-command pool, so each call
 * returns at once and the work runs on a worker. Play, pause, next and previous run a session
 * method and fall back to a media key. Seeks first convert seconds to 100 ns ticks and drop
 * invalid positions. A reference-track seek sends Apple Music to its own seek queue; for any other
 * app it seeks only the first session of that app, and only while the generation and the track key
 * still match what the caller saw.
 */
#include "plugin/players/TransportCommands.h"

#include "plugin/players/AppleMusicSeek.h"
#include "plugin/players/MediaSessionAccess.h"
#include "plugin/players/PlayerIdentity.h"
#include "plugin/players/TaskPools.h"

#include <cmath>

namespace players
{
namespace
{
using Command = platform::MediaReply<bool> (platform::MediaSession::*)();

// A session that refuses, or none at all, gets the key; a failed request does not.
void runMediaCommand (PlayersContext& context, Command command, uint16_t key)
{
    const auto session = currentMediaSession (context);
    if (session != nullptr)
    {
        const auto reply = ((*session).*command)();
        if (reply.failed() || reply.value)
            return;
    }
    context.desktop.sendKeyTap (key);
}

// A full pool drops the command without notice, and the empty answerUnrun means a task that never
// runs does nothing.
void sendCommand (const Context& context, Command command, uint16_t key)
{
    (void) mediaCommandPool (context, { [context, command, key] { runMediaCommand (*context, command, key); }, {} });
}

// The first session of the app decides; one whose reads fail is passed over.
void seekReferenceTask (PlayersContext& context, int64_t ticks, const juce::String& appId,
                        const juce::String& trackKey, bool resume, int32_t generation)
{
    for (const auto& session : allMediaSessions (context))
    {
        try
        {
            if (! canonicalMediaAppId (sessionAppId (*session)).equalsIgnoreCase (appId))
                continue;
            // A changed generation, or a different track on the first matching session, ends the
            // task without trying any later session.
            if (! context.isCurrentSelection (generation) || ! sessionTrackMatches (*session, trackKey))
                return;
            const bool accepted = valueOf (session->tryChangePlaybackPosition (ticks));
            if (accepted && resume && context.isCurrentSelection (generation) && sessionTrackMatches (*session, trackKey))
                (void) valueOf (session->tryPlay()); // a failure passes the seek on to a later session
            return;
        }
        catch (const SessionFailure&)
        {
        }
    }
}
} // namespace

bool sessionTrackMatches (platform::MediaSession& session, const juce::String& trackKey)
{
    const auto properties = valueOf (session.mediaProperties());
    return makeTrackKey (juce::String::fromUTF8 (properties.title.c_str()), juce::String::fromUTF8 (properties.artist.c_str()))
        == trackKey;
}

void playExternalPlayback (const Context& context)
{
    sendCommand (context, &platform::MediaSession::tryPlay, platform::virtualKey::mediaPlayPause);
}

void pauseExternalPlayback (const Context& context)
{
    // Pausing supersedes any selection in progress, so its loop answers changed instead of
    // starting playback again.
    context->bumpSelectionGeneration();
    sendCommand (context, &platform::MediaSession::tryPause, platform::virtualKey::mediaPlayPause);
}

void nextExternalTrack (const Context& context)
{
    sendCommand (context, &platform::MediaSession::trySkipNext, platform::virtualKey::mediaNextTrack);
}

void previousExternalTrack (const Context& context)
{
    sendCommand (context, &platform::MediaSession::trySkipPrevious, platform::virtualKey::mediaPreviousTrack);
}

bool seekExternalPlayback (const Context& context, double seconds)
{
    const auto ticks = secondsToTicks (seconds);
    if (! ticks)
        return false;
    // Unlike the reference seek, this checks neither app nor track, and the session's reply is
    // ignored.
    return mediaCommandPool (context, { [context, ticks = *ticks]
                                        {
                                            if (const auto session = currentMediaSession (*context))
                                                (void) session->tryChangePlaybackPosition (ticks);
                                        },
                                        {} });
}

void seekWindowsReferenceTrack (const Context& context, double seconds, const juce::String& appId,
                                const juce::String& trackKey, bool resume)
{
    const auto ticks = secondsToTicks (seconds);
    if (! ticks || appId.isEmpty() || trackKey.isEmpty())
        return;

    const auto canonicalAppId = canonicalMediaAppId (appId);
    // Apple Music seeks go to their own queue in seconds rather than ticks, and `resume` is not
    // passed on.
    if (canonicalAppId == "com.apple.music")
    {
        queueAppleMusicSeek (context, seconds, trackKey);
        return;
    }
    // The generation is read on the caller's thread, so a selection begun before the worker runs
    // cancels this seek.
    const auto generation = context->selectionGeneration.load();
    (void) mediaCommandPool (context, { [context, ticks = *ticks, canonicalAppId, trackKey, resume, generation]
                                        { seekReferenceTask (*context, ticks, canonicalAppId, trackKey, resume, generation); },
                                        {} });
}
} // namespace players
