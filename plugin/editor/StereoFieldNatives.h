#pragma once

#include "plugin/editor/NativeReply.h"
#include "shared/StereoFieldSection.h"

#include <functional>

class DuoflectProcessor;

// The stereo panel's picture of both sides, and the bridge's audio-capture check.
namespace natives
{
// A's picture always; B's from `section` while the helper is alive and has
// published (frame not 0). Asks both analysers to keep analysing.
// `section`: the process-wide view, null when it could not be set up.
juce::var getStereoField (DuoflectProcessor& processor, shared::StereoFieldSection* section);

// Starts `work` on a thread of its own, detached; false when no thread could be started.
using DetachedStarter = std::function<bool (std::function<void()> work)>;

// (command, flag): "status" is answered at once with the helper's capture
// state. Every other command is answered later from a worker with
// {"supported": false} (there is no capture permission to inspect, reset or
// request here), or at once when the worker cannot start.
void audioAccess (DuoflectProcessor& processor, const juce::Array<juce::var>& args, const NativeReply& reply,
                  const DetachedStarter& startWorker = startDetachedTask);
} // namespace natives
