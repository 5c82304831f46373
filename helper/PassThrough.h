#pragma once

#include "helper/HelperLog.h"
#include "helper/ProcessCapture.h"
#include "helper/ReferenceMeterClient.h"
#include "helper/ReferenceProcess.h"
#include "helper/TurnedDownSessions.h"
#include "shared/AudioRingSection.h"
#include "shared/MappedSection.h"
#include "shared/SequencedText.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace helper
{
// Pass-through: captures the reference app alone into the audio ring that
// the plug-in reads, and while B plays through the plug-in turns the app's
// own sessions down to 1/100000 and lifts the capture by the same factor, so
// the app is heard once, at its own level. Driven by tick() on every
// iteration of the helper's loop.
class PassThrough
{
public:
    PassThrough (platform::Platform& platform, HelperLog& log, ReferenceMeterClient& meterClient);
    ~PassThrough();

    // Start-up: whether the system can capture one process tree, and the
    // put-back of volumes an earlier helper left turned down.
    void startUp (bool processCaptureSupported);
    void tick (double mixRate);
    // While a process capture runs, it feeds the meters instead of the
    // default output's loopback.
    bool capturing() const { return capture.capturing(); }
    // How long an idle helper may go without a tick: a few ms while it
    // follows a reference, captures, silences or has volumes to put back;
    // a tenth of a second while a request for it could come; unlimited
    // (nothing) when it cannot capture.
    std::optional<int> longestIdleMs() const;
    // Exit: the capture stopped and every turned-down session restored.
    void cleanUp();

private:
    bool openRingWhenServed();
    void followReference (double mixRate, int64_t now, bool bPlaying, shared::ReferenceMeterSection& meterView);
    bool scanDue (int64_t now, bool& withTurnDown) const;
    void scan (double mixRate, int64_t now, bool withTurnDown, shared::ReferenceMeterSection& meterView);
    std::optional<ProcessTree> processesHeard();
    void startCapture (uint32_t processId, double mixRate, int64_t now, const ProcessSnapshot& snapshot);
    void onStartProgress (ProcessCapture::Progress progress, int64_t now);
    void stopProcessCapture (const char* reason);
    void beginSilence();
    void turnDown (const ProcessSnapshot& snapshot);
    bool capturedBeforeTurnDownLanded (std::optional<int64_t> capturedMs) const;
    void endSilence (const char* reason);
    void drainProcessCapture (int64_t now);
    void writeRingPacket (const std::byte* data, uint32_t frames, std::optional<int64_t> capturedMs);
    void countTooLoudHold();
    uint64_t holdEnd (uint64_t fromFrame) const;

    platform::Platform& platform;
    HelperLog& log;
    ReferenceMeterClient& meterClient;
    ProcessCapture capture;
    TurnedDownSessions sessions;

    shared::MappedSection<shared::AudioRingSection> ring;
    bool ringLogged = false;
    bool offered = false;   // the last tick found process capture usable
    bool following = false; // and a named reference to follow
    bool processCaptureSupported = false;
    shared::SequencedTextReader<shared::referenceAppIdBytes> referenceName;

    int64_t lastScanMs = 0;
    int64_t lastCaptureFailureMs = 0;
    std::string startingName; // the program a start under way captures
    ProcessTree referenceTree;

    bool silenced = false;
    float liftGain = 1.0f;
    int64_t silenceStartMs = 0;
    int64_t turnDownLandedMs = 0; // the system confirmed the last turn-down that lowered a session
    bool tooLoud = false;
    int tooLoudHolds = 0; // in a row
    bool unclean = false; // silencing given up for this capture
    uint64_t holdUntil = 0;
    int64_t lastTooLoudLogMs = 0;
    int64_t lastPutBackRetryMs = 0;

    std::vector<float> scratch;
};
} // namespace helper
