#pragma once

#include "platform/AudioSessions.h"
#include "platform/Clock.h"
#include "platform/ProcessLoopback.h"
#include "platform/sim/SimProcesses.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace platform::sim
{
// How one activation of a process loopback goes.
struct SimActivation
{
    enum class Outcome
    {
        activated,
        callFails,
        completesWithFailure
    };

    Outcome outcome = Outcome::activated;
    uint32_t result = resultOk;       // the failure of callFails or completesWithFailure
    double completesAfterMs = 0.0;    // from the call; later than the caller waits gives a late completion
    uint32_t startFailure = resultOk; // a failing start of the activated client
    double connectsAfterMs = 0.0;     // from the start: the capture delivers nothing and is connecting until then
    int64_t deliversAfterMs = 0;      // each packet reaches the caller this long after it was captured
};

// The apps' audio sessions and the loopback of one app's process tree, as the
// system behaves: every session plays a constant level (left +level, right
// -level) scaled by its volume, and a process loopback hears each session of
// the tree after its volume, in 10 ms packets over virtual time, each stamped
// with the time it was captured (and delivered as scripted). Volumes read
// back exactly as set. The system remembers an app's volume under its session
// identifier, so a session that comes back after an app restart starts at the
// volume the last one had; what it remembers cannot be set from outside unless
// the test says so. An ended session's volume can no longer be read or set
// through the session. The system can go away (every session ends, nothing
// answers) and come back, remembering what it remembered.
class SimAppAudio final : public AudioSessions, public ProcessLoopback
{
public:
    SimAppAudio (Clock& clock, SimProcesses& processes);
    ~SimAppAudio() override;

    // Sessions. addSession returns the new session's instance identifier.
    std::string addSession (uint32_t processId, const std::string& sessionId, float level);
    void endSession (const std::string& instanceId);
    // Also of an ended session: the volume it had last.
    std::optional<float> volumeOf (const std::string& instanceId) const;
    // A change by the user or the app itself.
    void setVolume (const std::string& instanceId, float volume);
    // The session's volume can be read but no longer set.
    void refuseVolumeChanges (const std::string& instanceId);
    // Called with each volume the helper sets, before it takes effect.
    void setVolumeHook (std::function<void (const std::string& instanceId, float volume)> hook);
    int volumeChanges() const { return volumeChanges_; }
    // The volume a new session of the app would start at.
    std::optional<float> keptVolumeOf (const std::string& sessionId) const;
    // From now on what the system remembers for an app can be set, as a
    // sound server's restore table can.
    void takeKeptVolumes();
    void stopSystem();
    void startSystem();

    // Process loopback. Unscripted activations succeed at once.
    void scriptActivation (SimActivation activation);
    // Counted into the captured tree although no snapshot shows it there.
    void captureAlso (uint32_t processId);
    // From this time on a running process capture fails for good.
    void failProcessCaptureFrom (int64_t preciseMs);
    // Hands due completions to their handlers, as the system's thread would.
    void deliverDueCompletions();
    int activationCalls() const { return activationCalls_; }
    uint32_t lastActivatedProcess() const { return lastActivatedProcess_; }
    int lateCompletions() const { return lateCompletions_; }
    int runningCaptures() const { return runningCaptures_; }
    const std::vector<uint32_t>& startedRates() const { return startedRates_; }

    std::optional<AudioSessionList> renderSessions() override;
    // While set, the system is there but answers no listing in time.
    void leaveListingsUnanswered (bool unanswered) { listingsUnanswered = unanswered; }
    // Its volume changes take effect as they are asked for.
    void applyVolumes() override {}
    bool keepAppVolume (const std::string& sessionId, float volume) override;
    // One system-wide audio engine, as on Windows, unless the test scripts a
    // sound server that is one of several.
    bool everyProcessHeard() const override { return ! oneOfSeveralServers.load(); }
    void setOneOfSeveralServers (bool several) { oneOfSeveralServers.store (several); }
    ActivationCall activate (uint32_t processId) override;

private:
    struct Session
    {
        uint32_t processId = 0;
        std::string sessionId;
        float level = 0.0f;
        float volume = 1.0f;
        bool expired = false;
        bool refusesChanges = false;
    };
    struct ActivationState;
    class SessionHandle;
    class Pending;
    class Client;
    class Capture;

    std::set<uint32_t> capturedTree (uint32_t root);
    float treeLevel (const std::set<uint32_t>& tree) const;
    bool captureFailed() const;
    bool setSessionVolume (const std::string& instanceId, float volume);

    Clock& clock;
    SimProcesses& processes;
    std::map<std::string, Session> sessions;
    std::map<std::string, float> keptVolumes; // by session identifier
    std::function<void (const std::string&, float)> volumeHook;
    int nextInstance = 1;
    int volumeChanges_ = 0;
    bool systemRunning = true;
    bool listingsUnanswered = false;
    bool takesKeptVolumes = false;

    std::deque<SimActivation> script;
    std::vector<std::shared_ptr<ActivationState>> activations;
    std::set<uint32_t> extraCaptured;
    std::optional<int64_t> captureFailsFromMs;
    int activationCalls_ = 0;
    uint32_t lastActivatedProcess_ = 0;
    int lateCompletions_ = 0;
    int runningCaptures_ = 0;
    std::vector<uint32_t> startedRates_;
    std::atomic<bool> oneOfSeveralServers { false };
};
} // namespace platform::sim
