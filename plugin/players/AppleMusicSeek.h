#pragma once

#include "plugin/players/PlayersContext.h"

namespace players
{
// Hands an Apple Music seek to the single seek worker, which keeps only the
// newest request. Bad positions and empty track keys are ignored.
void queueAppleMusicSeek (const Context& context, double positionSeconds, const juce::String& trackKey);

bool isCurrentRequest (PlayersContext& context, const AppleMusicSeekRequest& request);

// Drags the app's own position slider; true if it was set.
bool scrubAppleMusicSlider (PlayersContext& context, platform::MediaSession& session,
                            const AppleMusicSeekRequest& request, double durationSeconds);

// The element with this automation id below `from`, if exactly one has it.
platform::ElementRef findUniqueDescendantById (platform::Automation& automation, const platform::ElementRef& from,
                                               const std::string& automationId);
} // namespace players
