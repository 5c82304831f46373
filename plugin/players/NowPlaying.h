#pragma once

#include "plugin/players/NowPlayingInfo.h"
#include "plugin/players/PlayersContext.h"

#include <functional>

namespace players
{
using NowPlayingCallback = std::function<void (NowPlayingInfo)>;
using RevealCallback = std::function<void (bool)>;

// One snapshot of the current session, on a query worker; the empty record
// on any failure, at once on the caller's thread when the pool is full.
void fetchNowPlayingInfo (const Context& context, NowPlayingCallback callback, bool withArtwork);

// Brings the current session's app to the front; false when it cannot.
void revealNowPlayingApp (const Context& context, RevealCallback callback);

// The task bodies, run on the worker.
NowPlayingInfo readNowPlaying (PlayersContext& context, bool withArtwork);
bool revealCurrentApp (PlayersContext& context);
} // namespace players
