/*
 * Wraps the platform media-session calls so that failures become a null session or an empty list.
 * It also pauses sessions on behalf of a selection, stopping as soon as a newer selection replaces
 * it.
 */
#include "plugin/players/MediaSessionAccess.h"

namespace players
{
platform::MediaSessionRef currentMediaSession (PlayersContext& context)
{
    auto reply = context.sessions.currentSession();
    return reply.failed() ? nullptr : reply.value;
}

std::vector<platform::MediaSessionRef> allMediaSessions (PlayersContext& context)
{
    auto reply = context.sessions.allSessions();
    if (reply.failed())
        return {};
    return std::move (reply.value);
}

void pauseAllSessions (PlayersContext& context, const SelectionContext& selection)
{
    for (const auto& session : allMediaSessions (context))
    {
        if (! context.isCurrentSelection (selection.generation))
            return;
        (void) session->tryPause(); // a failure only moves on to the next session
    }
}

juce::String sessionAppId (platform::MediaSession& session)
{
    // valueOf throws SessionFailure when the id cannot be read, so callers must catch it.
    return juce::String::fromUTF8 (valueOf (session.sourceAppUserModelId()).c_str());
}
} // namespace players
