#pragma once

#include "plugin/players/PlayersContext.h"

#include <vector>

namespace players
{
// How a background job knows the request it serves.
struct SelectionContext
{
    int32_t generation = 0; // the selection generation right after the request bumped it
    juce::String title;
    juce::String artist;
    juce::String service; // "spotify", "applemusic", "tidal"; empty for a page opening
};

// A failed session call inside a worker's task; caught where the task says
// what a failure means.
struct SessionFailure
{
    int32_t code;
};

template <typename Value>
Value valueOf (platform::MediaReply<Value> reply)
{
    if (reply.failed())
        throw SessionFailure { reply.failureCode };
    return std::move (reply.value);
}

// The session the system calls current, or null (also on any failure).
platform::MediaSessionRef currentMediaSession (PlayersContext& context);
// All sessions in the system's order; empty on any failure.
std::vector<platform::MediaSessionRef> allMediaSessions (PlayersContext& context);
// Asks every session to pause while the selection is still the context's.
void pauseAllSessions (PlayersContext& context, const SelectionContext& selection);

juce::String sessionAppId (platform::MediaSession& session);
} // namespace players
