/*
 * Carries out what an A/B selection means for the external player. A parameter change records the
 * requested side, and the message thread's update then starts playback on B or pauses it on A.
 * Starting B may first seek to a saved sync point, then wait, retrying every 10 ms, for
 * pass-through to silence the reference. Each tick passes in the bypass and silencing state, which
 * can fall back to A, ask for B again, or stop keeping the reference playing on A. A generation
 * counter cancels stale waits, and the alive token turns delayed callbacks into no-ops after
 * destruction.
 */
#include "plugin/processor/AbSwitch.h"

#include "plugin/processor/PassThroughFlags.h"
#include "plugin/processor/StateKeys.h"
#include "plugin/processor/SupportLog.h"

#include <algorithm>
#include <cmath>

namespace
{
// A sync point in the last second of the track it was set on is not used.
constexpr double syncUnusedWithinEndSeconds = 1.0;
} // namespace

AbSwitch::AbSwitch (ProcessorEnvironment& environmentToUse, ProcessorSide& processorToServe, PassThroughRing& ringToUse,
                    LoopEngine& loopToUse, std::atomic<bool>& keptOnA, std::shared_ptr<std::atomic<bool>> token)
    : environment (environmentToUse),
      processor (processorToServe),
      ring (ringToUse),
      loop (loopToUse),
      referenceKeptOnA (keptOnA),
      aliveToken (std::move (token))
{
}

juce::int64 AbSwitch::now() const
{
    return environment.platform().clock().wallMillis();
}

bool AbSwitch::parameterChanged (const juce::String& parameterId, float newValue)
{
    // Only "streamActive" counts, and not while changeQuietly suppresses the listener. A false
    // result tells the caller that no async update is needed.
    if (parameterId != "streamActive" || listenerSuppressed.load())
        return false;
    bRequested.store (newValue > 0.5f);
    return true;
}

void AbSwitch::handleUpdate()
{
    if (bRequested.load())
        switchedToB();
    else
        switchedToA();
}

void AbSwitch::switchedToB()
{
    silenceWatchArmed = false;
    // When the bypass ends with B still selected, the tick asks again.
    if (isBypassed())
        return;

    seekToSyncPoint();

    const auto passThroughOn = settings::passThroughEnabledFlag (environment.platform().folders());
    // Pass-through must be enabled, permitted and not yet silencing the reference. In any other
    // case playback starts immediately.
    if (passThroughOn && ring.getStatus().permitted && ! ring.isReferenceSilenced())
    {
        // Asks the helper to silence the reference app now; play follows once it has.
        ring.touchHeartbeat();
        // Incrementing the generation invalidates any earlier wait. The new wait starts with 25
        // attempts spaced 10 ms apart, roughly 250 ms at most.
        startReferenceWhenSilenced (++switchGeneration, silencingAttempts);
        return;
    }
    environment.player().playExternalPlayback();
}

void AbSwitch::seekToSyncPoint()
{
    if (! (bool) processor.getStateProperty (statekeys::syncEnabled, false))
        return;
    const auto seconds = static_cast<double> (processor.getStateProperty (statekeys::syncSeconds, 0.0));
    const auto duration = static_cast<double> (processor.getStateProperty (statekeys::syncDuration, 0.0));
    // Points from a saved state are outside input: nothing unusable reaches a seek.
    if (! isUsableTrackPoint (seconds) || std::isnan (duration))
        return;
    // Example: with a duration of 180 s, a point at 179.5 s falls in the last second, so no seek
    // happens. A duration of 0 skips this check.
    if (duration > 0.0 && seconds >= duration - syncUnusedWithinEndSeconds)
        return;

    // The stored point goes through the loop engine's adjustment before it is sent to the player.
    const auto target = loop.adjustWholeTrackSeek (seconds);
    environment.player().seekWindowsReferenceTrack (
        target, processor.getStateProperty (statekeys::syncSource, juce::String()).toString(),
        processor.getStateProperty (statekeys::syncTrackKey, juce::String()).toString(), false);
}

void AbSwitch::startReferenceWhenSilenced (int generation, int attemptsLeft)
{
    // A newer switch, or a return to A, ends this wait without starting playback.
    if (generation != switchGeneration || ! processor.isBSelected())
        return;
    // Once silencing is seen, or the attempts run out, playback starts whether the reference is
    // silenced or not.
    if (ring.isReferenceSilenced() || attemptsLeft <= 0)
    {
        environment.player().playExternalPlayback();
        return;
    }
    ring.touchHeartbeat();
    // The token is captured by value, so a retry that fires after destruction reads false and does
    // nothing.
    environment.dispatcher().callAfterDelay (silencingRetryMs,
                                             [this, token = aliveToken, generation, attemptsLeft]
                                             {
                                                 if (token->load())
                                                     startReferenceWhenSilenced (generation, attemptsLeft - 1);
                                             });
}

bool AbSwitch::isSilencedOnA()
{
    // Silencing counts if the ring reports it now or reported it within the last 1500 ms. For
    // example, last seen at 10,000 ms and checked at 11,200 ms still counts as silenced.
    return ring.isReferenceSilenced() || now() - lastSilencedMs < silencingHeldForMs;
}

void AbSwitch::switchedToA()
{
    ++switchGeneration; // a pending wait for silencing gives up
    // The reference keeps running on A only if A may keep it, the host is not bypassing, and
    // silencing is current or recent. Otherwise it is paused.
    if (referenceKeptOnA.load() && ! isBypassed() && isSilencedOnA())
    {
        // The reference keeps playing silenced, so going back to B needs no
        // restart; the tick pauses it should the silencing end.
        silenceWatchArmed = true;
        keptOnASinceMs = now();
        return;
    }
    silenceWatchArmed = false;
    environment.player().pauseExternalPlayback();
}

void AbSwitch::followBypass (bool hostRunning)
{
    // A host that is not running counts as bypassed. Only a change of state is acted on, and only
    // while B is selected.
    const auto bypassed = processor.isBypassedByHost() || ! hostRunning;
    if (bypassed == lastBypassState)
        return;
    lastBypassState = bypassed;
    if (! processor.isBSelected())
        return;

    if (bypassed)
    {
        // Back to A through the listener, which pauses the reference.
        referenceKeptOnA.store (false);
        processor.selectANotifyingHost();
    }
    else
    {
        requestB();
        processor.requestSwitchUpdate();
    }
}

void AbSwitch::watchSilencing (juce::int64 tickNow)
{
    const auto silenced = ring.isReferenceSilenced();
    if (silenced)
        lastSilencedMs = tickNow;

    // On B, or while silenced, nothing has been lost, so the lost flag resets.
    if (processor.isBSelected() || silenced)
    {
        silenceLost = false;
        return;
    }
    // Time is counted from the later of the last silencing seen and the switch to A. Example: kept
    // on A at 5,000 ms with no silencing since, the watch fires after 6,500 ms. It then disarms
    // itself and logs only the first loss.
    if (silenceWatchArmed && tickNow - std::max (lastSilencedMs, keptOnASinceMs) > silencingHeldForMs)
    {
        if (! silenceLost)
            supportlog::writeSupportLog (environment.platform().folders(), environment.platform().clock(),
                                         "pass-through: the system is no longer silenced, pausing the reference on A");
        silenceWatchArmed = false;
        silenceLost = true;
    }
}

bool AbSwitch::keepsReferenceOnA (bool passThroughOn) const
{
    const auto keepPlaying = settings::keepPlayingFlag (environment.platform().folders());
    // Once silencing is lost, this stays false until watchSilencing sees silencing again or B is
    // selected.
    return passThroughOn && keepPlaying && ring.getStatus().permitted && ! isBypassed() && ! silenceLost;
}

void AbSwitch::updateKeptOnA (bool passThroughOn)
{
    const auto keep = keepsReferenceOnA (passThroughOn);
    // The reference no longer plays silenced under A.
    if (referenceKeptOnA.exchange (keep) && ! keep && ! processor.isBSelected() && ! listenerSuppressed.load())
        environment.player().pauseExternalPlayback();
}
