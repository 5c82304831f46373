#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

namespace pluginhost
{
// Runs the message loop for a while, so the plug-in's timers and posted
// calls can happen. Must run on the message thread.
void pumpMessages (int milliseconds);

// The same, ending early once `stop` is set (a signal handler may set it).
void pumpMessages (int milliseconds, const std::atomic<bool>& stop);
} // namespace pluginhost
