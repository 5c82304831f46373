#pragma once

#include <juce_events/juce_events.h>

namespace pluginhost
{
// Runs the message loop for a while, so the plug-in's timers and posted
// calls can happen. Must run on the message thread.
void pumpMessages (int milliseconds);
} // namespace pluginhost
