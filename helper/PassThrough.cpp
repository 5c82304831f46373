/*
 * Feeds the audio ring with the reference app's captured audio and, while B plays, keeps the app's
 * sessions turned down. Each tick first stamps availability and liveness into the ring. It then
 * either follows the named reference or stops following it, and finally drains the capture into
 * the ring and the meters. Following runs a process scan at most once a second, or every 100 ms
 * while silenced, and moves any capture start along. Silencing turns sessions down, lifts the
 * capture by liftGain and writes zeros for 60 ms around each change. Too-loud packets after the
 * turn-down are held back, and a long enough run of them gives the capture up as unclean.
 */
#include "helper/PassThrough.h"

#include "shared/ElapsedTime.h"
#include "helper/PacketSamples.h"
#include "shared/AudioRingFrames.h"
#include "shared/SectionOpeners.h"
#include "shared/SharedField.h"

#include <cstring>

namespace helper
{
namespace
{
constexpr int busyIdleMs = 8;
constexpr int offeredIdleMs = 100;
constexpr int64_t wantedFreshMs = 5000;
constexpr int64_t bPlayingFreshMs = 400;
constexpr int64_t scanIntervalMs = 1000;
constexpr int64_t turnDownIntervalMs = 100;
constexpr int64_t captureRetryMs = 10000;
constexpr int64_t putBackRetryMs = 5000;
constexpr int64_t tooLoudLogIntervalMs = 2000;
// holdEnd turns this into frames at the capture rate: at 48000 Hz a hold is 2880 frames.
constexpr double holdSeconds = 0.06;
// Undoes the session turn-down. A sample played at turnDownFactor of its level comes back to its
// own level when multiplied by this.
constexpr float liftedGain = 1.0f / TurnedDownSessions::turnDownFactor;
// Louder than the app's own audio lifted back to its level can be: some of it
// did not go through a turned-down session.
constexpr float tooLoudPeak = 1.25f;
// Each hold covers a packet and 60 ms more. A busy server can still deliver
// up to a second captured before the turn-down took effect: where the system
// says when a packet was captured, such audio does not count, and where it
// does not, the app is given up only once too-loud audio outlasted that.
constexpr int tooLoudHoldsToGiveUp = 18;
// Stereo 32-bit float: the layout writeRingPacket builds in scratch and hands to the meter.
constexpr SampleLayout ringLayout { 2, 32, true };

// A zero stamp means never stamped. Example: stamped at 1000 and checked at 5800 with a 5000 ms
// limit, 4800 ms have passed, so the stamp is fresh.
bool stampFresh (int64_t stampMs, int64_t now, int64_t limitMs)
{
    return stampMs != 0 && shared::elapsedMs (now, stampMs) <= limitMs;
}
} // namespace

PassThrough::PassThrough (platform::Platform& platformToUse, HelperLog& logToUse, ReferenceMeterClient& meter)
    : platform (platformToUse),
      log (logToUse),
      meterClient (meter),
      capture (platformToUse.processLoopback(), logToUse),
      sessions (platformToUse, logToUse)
{
}

PassThrough::~PassThrough() = default;

void PassThrough::startUp (bool supported)
{
    processCaptureSupported = supported;
    sessions.putBackAtStartUp();
}

// Returns whether a ring is open to write into. An intact ring is kept. With no ring, nothing is
// opened until the meter client is served. A broken ring is replaced only when a fresh open
// succeeds; until then the old mapping goes on being used.
bool PassThrough::openRingWhenServed()
{
    if (ring && ring.isIntact())
        return true;
    if (! ring && ! meterClient.served())
        return false;
    // Also when the ring's file was deleted, replaced or cut short: the
    // plug-in reads the ring that stands under the name.
    auto fresh = shared::openAudioRing (platform.sections());
    if (! fresh)
        return static_cast<bool> (ring);
    if (silenced)
        endSilence ("the ring was opened anew"); // the plug-in waits for a marker in the new ring
    ring = std::move (fresh);
    // The new ring starts with no valid-frame marker. holdUntil makes its first 60 ms of frames
    // zeros.
    shared::storeShared (ring->firstValidFrame, 0);
    holdUntil = holdEnd (shared::loadShared (ring->framesWritten));
    if (! ringLogged)
    {
        log.line ("[pass-through] ring attached (%s)",
                  processCaptureSupported ? "supported" : "needs Windows 10 2004 or later");
        ringLogged = true;
    }
    return true;
}

void PassThrough::tick (double mixRate)
{
    if (! openRingWhenServed())
        return;

    // These stores run on every tick, whether or not a reference is followed, so the plug-in
    // always sees an up-to-date stamp and availability.
    const int64_t now = platform.clock().preciseMs();
    const bool available = processCaptureSupported && capture.activationUsable();
    offered = available;
    shared::storeShared (ring->captureSupported, available ? 1u : 0u);
    shared::storeShared (ring->capturePermitted, available ? 1u : 0u);
    shared::storeShared (ring->helperStampMs, now);

    auto* meterView = meterClient.sectionView();
    // Wanted also needs a request stamp from the plug-in no older than 5 s. bPlaying needs its
    // stamp to be no older than 400 ms.
    const bool wanted = available && meterClient.served() && meterView != nullptr
                        && stampFresh (shared::loadShared (ring->wantedStampMs), now, wantedFreshMs);
    const bool bPlaying = stampFresh (shared::loadShared (ring->bPlayingStampMs), now, bPlayingFreshMs);
    referenceName.refresh (ring->nameSequence, ring->referenceAppId);

    following = wanted && ! referenceName.text().empty();
    if (following)
    {
        followReference (mixRate, now, bPlaying, *meterView);
    }
    else
    {
        // Not following: any start under way is dropped and a running capture is stopped. The
        // state reads waiting when pass-through is wanted but no app is named, and off otherwise.
        capture.abandonStart();
        if (capture.capturing())
            stopProcessCapture (wanted ? "no reference app named" : "pass-through switched off");
        shared::storeShared (ring->captureState, wanted ? shared::captureStateWaiting : shared::captureStateOff);
    }

    // Silence ends once B's stamp is stale or the capture is gone, whichever branch ran above.
    if (silenced && (! bPlaying || ! capture.capturing()))
        endSilence (capture.capturing() ? "B let go of" : "capture stopped");

    // Saved volumes are retried every 5 s, and only while not silenced, so a retry cannot undo a
    // turn-down that is in force.
    if (! silenced && sessions.hasSavedVolumes() && shared::elapsedMs (now, lastPutBackRetryMs) > putBackRetryMs)
    {
        lastPutBackRetryMs = now;
        sessions.retryPutBack();
    }

    // Runs last, so a capture stopped earlier in this tick is not drained.
    drainProcessCapture (now);
}

std::optional<int> PassThrough::longestIdleMs() const
{
    if (following || capture.capturing() || capture.starting() || silenced || sessions.hasSavedVolumes())
        return busyIdleMs;
    if (ring && offered)
        return offeredIdleMs;
    return std::nullopt;
}

void PassThrough::followReference (double mixRate, int64_t now, bool bPlaying,
                                   shared::ReferenceMeterSection& meterView)
{
    bool withTurnDown = false;
    if (scanDue (now, withTurnDown))
        scan (mixRate, now, withTurnDown, meterView);
    if (capture.starting())
        onStartProgress (capture.advance (now), now);

    // Unclean wins over capturing, so the plug-in can tell that silencing was given up for this
    // capture.
    const int32_t state = ! capture.capturing() ? shared::captureStateWaiting
                          : unclean             ? shared::captureStateUnclean
                                                : shared::captureStateCapturing;
    shared::storeShared (ring->captureState, state);

    // Turned down before every stream of the app is captured, the app would
    // lose what those streams play meanwhile.
    if (capture.capturing() && bPlaying && ! silenced && ! unclean && ! capture.capture().connecting())
        beginSilence();
}

bool PassThrough::scanDue (int64_t now, bool& withTurnDown) const
{
    // While silenced, the turn-down is reapplied at once after a too-loud packet, or 100 ms after
    // the last one. Example: silenced at 1000 and checked at 1100 gives withTurnDown. Without it,
    // a scan comes every 1000 ms.
    withTurnDown = silenced && (tooLoud || shared::elapsedMs (now, silenceStartMs) >= turnDownIntervalMs);
    return withTurnDown || shared::elapsedMs (now, lastScanMs) >= scanIntervalMs;
}

void PassThrough::scan (double mixRate, int64_t now, bool withTurnDown, shared::ReferenceMeterSection& meterView)
{
    lastScanMs = now;
    const auto snapshot = platform.processes().list();
    const uint32_t hostProcessId = shared::loadShared (meterView.hostProcessId);
    // The process tree found from the meter section's host process id is excluded from the search
    // for the reference. A zero id excludes nothing.
    const auto excluded = hostProcessId != 0
                              ? collectProcessTree (findHostRoot (hostProcessId, snapshot, platform.processes()), snapshot)
                              : ProcessTree {};
    const uint32_t found = findReferenceProcess (referenceName.text(), snapshot, excluded, platform.processes(),
                                                 processesHeard());

    // A capture of another process, or of none, is stopped. A start under way for another pid is
    // dropped.
    if (capture.capturing() && found != capture.processId())
        stopProcessCapture (found != 0 ? "the reference app changed" : "the reference app is not running");
    if (capture.starting() && found != capture.startingProcessId())
        capture.abandonStart();

    if (found != 0)
    {
        // After a failed start, a new one waits more than 10 s from that failure.
        if (! capture.capturing() && ! capture.starting() && shared::elapsedMs (now, lastCaptureFailureMs) > captureRetryMs)
            startCapture (found, mixRate, now, snapshot);
        // The tree is rebuilt on every scan, so processes the app started later are included in
        // the next turn-down.
        referenceTree = collectProcessTree (found, snapshot);
    }
    else
    {
        referenceTree.clear();
    }

    if (withTurnDown && silenced)
    {
        // Reapplying clears tooLoud and restarts the 100 ms interval that scanDue measures.
        tooLoud = false;
        silenceStartMs = now;
        turnDown (snapshot);
    }
}

// Where the sound server is one of several, a same-named app playing into
// another one is never the reference: only processes with a session here
// count, and the app already captured or being started keeps counting
// while it has none (between tracks, paused).
std::optional<ProcessTree> PassThrough::processesHeard()
{
    // nullopt lets findReferenceProcess consider every process. Otherwise only pids with a render
    // session here, or the pid captured or being started, qualify.
    auto& sessions = platform.audioSessions();
    if (sessions.everyProcessHeard())
        return std::nullopt;
    ProcessTree heard;
    for (const auto& session : sessions.renderSessions().value_or (platform::AudioSessionList {}))
        heard.insert (session->processId());
    // A session reporting pid 0 names no process and must not let pid 0 qualify.
    heard.erase (0);
    if (capture.capturing())
        heard.insert (capture.processId());
    if (capture.starting())
        heard.insert (capture.startingProcessId());
    return heard;
}

void PassThrough::startCapture (uint32_t processId, double mixRate, int64_t now, const ProcessSnapshot& snapshot)
{
    // The name is taken at the start, for the log lines in onStartProgress and countTooLoudHold.
    startingName = processNameUtf8 (processId, snapshot);
    onStartProgress (capture.begin (processId, mixRate, now), now);
}

void PassThrough::onStartProgress (ProcessCapture::Progress progress, int64_t now)
{
    if (progress == ProcessCapture::Progress::started)
        log.line ("[pass-through] capturing %s (pid %lu) and the processes it started", startingName.c_str(),
                  static_cast<unsigned long> (capture.processId()));
    else if (progress == ProcessCapture::Progress::failed)
        lastCaptureFailureMs = now;
}

void PassThrough::stopProcessCapture (const char* reason)
{
    // Sessions are restored before the capture goes, so the app is never left turned down without
    // a capture.
    if (silenced)
        endSilence (reason);
    const bool wasCapturing = capture.capturing();
    capture.stop();
    if (wasCapturing)
        log.line ("[pass-through] capture stopped (%s)", reason);
    // A new capture starts clean, with no count of too-loud holds and no valid-frame marker.
    unclean = false;
    tooLoudHolds = 0;
    if (ring)
        shared::storeShared (ring->firstValidFrame, 0);
}

uint64_t PassThrough::holdEnd (uint64_t fromFrame) const
{
    // Rounds down: at 44100 Hz, 0.06 s gives 2646 frames.
    return fromFrame + static_cast<uint64_t> (capture.sampleRate() * holdSeconds);
}

void PassThrough::beginSilence()
{
    const auto snapshot = platform.processes().list();
    // The tree is taken from the captured pid at this moment, not from the last scan.
    referenceTree = collectProcessTree (capture.processId(), snapshot);
    silenced = true;
    liftGain = liftedGain;
    tooLoudHolds = 0;
    turnDown (snapshot);
    silenceStartMs = platform.clock().preciseMs();
    holdUntil = holdEnd (shared::loadShared (ring->framesWritten));
    // The plug-in is pointed at the first frame after the 60 ms hold, which is the first one
    // written lifted.
    shared::storeShared (ring->firstValidFrame, holdUntil + 1);
    log.line ("[pass-through] reference app silenced (B is playing through the plugin)");
}

void PassThrough::turnDown (const ProcessSnapshot& snapshot)
{
    // turnDownLandedMs moves only when applyTurnDown reports true. Packets stamped earlier than it
    // do not count toward giving up.
    if (sessions.applyTurnDown (referenceTree, snapshot))
        turnDownLandedMs = platform.clock().preciseMs();
}

// Captured while a session of the app still played at its own level: too
// loud for a reason that passes.
bool PassThrough::capturedBeforeTurnDownLanded (std::optional<int64_t> capturedMs) const
{
    // Without a capture time, a packet is never excused.
    return capturedMs && *capturedMs < turnDownLandedMs;
}

void PassThrough::endSilence (const char* reason)
{
    // The marker is cleared before the volumes come back, and the next 60 ms of frames are written
    // as zeros.
    shared::storeShared (ring->firstValidFrame, 0);
    sessions.restoreAll();
    silenced = false;
    liftGain = 1.0f;
    holdUntil = holdEnd (shared::loadShared (ring->framesWritten));
    log.line ("[pass-through] system playback restored (%s)", reason);
}

void PassThrough::drainProcessCapture (int64_t now)
{
    while (capture.capturing())
    {
        auto& stream = capture.capture();
        const auto frames = stream.nextPacketSize();
        // nullopt means the stream failed: the capture is stopped and the failure timed for the
        // retry gate. Zero means no packet is ready yet.
        if (! frames)
        {
            stopProcessCapture ("the capture stopped delivering");
            lastCaptureFailureMs = now;
            return;
        }
        if (*frames == 0)
            return;
        const auto packet = stream.getBuffer();
        // A failed getBuffer leaves the packet in the stream for the next tick.
        if (! packet)
            return;
        // A packet flagged silent is written as zeros, whatever its buffer holds.
        writeRingPacket (packet->silent ? nullptr : packet->data, packet->frames, packet->capturedMs);
        stream.releaseBuffer (packet->frames);
    }
}

void PassThrough::writeRingPacket (const std::byte* data, uint32_t frames, std::optional<int64_t> capturedMs)
{
    // Assumes the stream delivers interleaved stereo float, as ringLayout states. Example: 480
    // frames are 960 floats and 3840 bytes.
    const std::size_t samples = 2 * static_cast<std::size_t> (frames);
    scratch.resize (samples);
    if (data != nullptr)
    {
        std::memcpy (scratch.data(), data, samples * sizeof (float));
        for (auto& sample : scratch)
            sample *= liftGain;
    }
    else
    {
        std::fill (scratch.begin(), scratch.end(), 0.0f);
    }
    // The peak is taken after the lift. Audio that skipped the turn-down is lifted far past full
    // scale, so 1.25 separates it from the app's own level.
    const float peak = largestMagnitude (scratch.data(), static_cast<uint32_t> (samples));

    const uint64_t position = shared::loadShared (ring->framesWritten);
    // Frames before holdUntil are written as zeros, whatever they carry.
    bool held = position < holdUntil;
    if (! held && silenced && peak > tooLoudPeak)
    {
        tooLoud = true;
        // The hold reaches 60 ms past the end of this packet. The next scan reapplies the
        // turn-down because tooLoud is set.
        holdUntil = holdEnd (position + frames);
        const int64_t now = platform.clock().preciseMs();
        if (shared::elapsedMs (now, lastTooLoudLogMs) >= tooLoudLogIntervalMs)
        {
            lastTooLoudLogMs = now;
            log.line ("[pass-through] held back a packet too loud to be the lifted capture (peak %.1f) -- rescanning",
                      static_cast<double> (peak));
        }
        held = true;
        if (! capturedBeforeTurnDownLanded (capturedMs))
            countTooLoudHold();
    }
    else if (! held && silenced && data != nullptr)
    {
        // Only a packet that is not held, carries data and is not too loud ends a run of holds.
        // Silent packets neither count toward it nor end it.
        tooLoudHolds = 0;
    }
    if (held)
        std::fill (scratch.begin(), scratch.end(), 0.0f);

    shared::appendRingFrames (*ring, scratch, capture.sampleRate());
    const platform::CapturePacket metered { reinterpret_cast<const std::byte*> (scratch.data()), frames,
                                            held || data == nullptr, capturedMs };
    meterClient.meterPacket (metered, ringLayout);
}

// Holds that keep coming mean part of the app's audio never goes through a
// turned-down session: B would be nothing but zeros while the app is silent
// too. Give the app its own volume back and say so instead.
void PassThrough::countTooLoudHold()
{
    // The 18th hold in a row gives up. unclean then stays set until stopProcessCapture clears it.
    if (++tooLoudHolds < tooLoudHoldsToGiveUp)
        return;
    unclean = true;
    tooLoud = false;
    log.line ("[pass-through] %s (pid %lu) cannot be captured cleanly: part of its audio bypasses its turned-down "
              "sessions",
              startingName.c_str(), static_cast<unsigned long> (capture.processId()));
    endSilence ("the app cannot be captured cleanly");
}

void PassThrough::cleanUp()
{
    // stopProcessCapture restores the sessions only while silenced. restoreAll also puts back
    // volumes that are saved while not silenced.
    capture.abandonStart();
    stopProcessCapture ("helper exiting");
    sessions.restoreAll();
}
} // namespace helper
