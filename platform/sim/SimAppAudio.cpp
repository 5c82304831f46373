/*
 * Simulates app audio sessions and a per-process-tree loopback on a virtual clock. Sessions sit in
 * a map under generated instance ids. Handles look their session up by id on each call, so they
 * see every later change. activate takes the next scripted SimActivation, or a default one, and
 * shares an ActivationState with a Pending. deliverDueCompletions marks each state delivered once
 * its time has come. The Pending then yields a Client, whose start makes a Capture that records
 * the tree's summed level every 10 ms. Remembered volumes are kept per session identifier in
 * keptVolumes, apart from the sessions.
 */
#include "platform/sim/SimAppAudio.h"

#include "platform/ProcessTree.h"

#include <algorithm>

namespace platform::sim
{
namespace
{
// framesPerPacket matches this length: 48000 Hz gives 480 frames per packet.
constexpr int64_t packetMs = 10;
} // namespace

// Shared by the activations list and one Pending. It is marked delivered when due and marked taken
// once its completion has been handed out.
struct SimAppAudio::ActivationState
{
    SimActivation script;
    uint32_t processId = 0;
    int64_t dueMs = 0;
    bool delivered = false;
    bool taken = false;
};

class SimAppAudio::SessionHandle final : public AudioSession
{
public:
    SessionHandle (SimAppAudio& world, std::string instance) : world (world), instance (std::move (instance)) {}

    // Sessions are never erased from the map here, so a handle's lookup keeps finding its session
    // for the world's lifetime.
    uint32_t processId() override { return world.sessions.at (instance).processId; }
    std::string instanceId() override { return instance; }
    std::string sessionId() override { return world.sessions.at (instance).sessionId; }
    std::optional<float> volume() override
    {
        // Only reading through the handle is refused; volumeOf still returns an ended session's
        // last volume.
        if (world.sessions.at (instance).expired)
            return std::nullopt;
        return world.volumeOf (instance);
    }
    bool setVolume (float volume) override { return world.setSessionVolume (instance, volume); }

private:
    SimAppAudio& world;
    std::string instance;
};

class SimAppAudio::Capture final : public LoopbackCapture
{
public:
    // The first packet ends packetMs after connection, so nothing is captured while connecting.
    // Connecting after 30 ms at time 100 gives packets 130-140, 140-150 and so on.
    Capture (SimAppAudio& world, uint32_t root, uint32_t rate, const SimActivation& script)
        : world (world),
          root (root),
          rate (rate),
          deliversAfterMs (script.deliversAfterMs),
          connectedMs (world.clock.preciseMs() + static_cast<int64_t> (script.connectsAfterMs)),
          nextCaptureEndMs (connectedMs + packetMs)
    {
        // The count rises here and falls once in stop, which the destructor also calls, so a
        // capture that is stopped and then destroyed lowers it only once.
        ++world.runningCaptures_;
    }

    ~Capture() override { stop(); }

    std::optional<uint32_t> nextPacketSize() override
    {
        if (stopped || world.captureFailed())
            return std::nullopt;
        captureDuePackets();
        // Zero means the capture is running but nothing has been delivered yet, unlike nullopt for
        // stopped or failed.
        return oldestDelivered() ? framesPerPacket() : 0u;
    }

    std::optional<CapturePacket> getBuffer() override
    {
        if (stopped)
            return std::nullopt;
        captureDuePackets();
        if (! oldestDelivered())
            return std::nullopt;
        const uint32_t frames = framesPerPacket();
        const auto [capturedMs, level] = captured.front();
        // A zero level is reported as a silent packet with no data.
        if (level == 0.0f)
            return CapturePacket { nullptr, frames, true, capturedMs };
        // Interleaved +level left and -level right in a buffer reused by each call, so the
        // returned pointer only lasts until the next getBuffer.
        samples.assign (2 * frames, level);
        for (uint32_t i = 0; i < frames; ++i)
            samples[2 * i + 1] = -level;
        return CapturePacket { reinterpret_cast<const std::byte*> (samples.data()), frames, false, capturedMs };
    }

    // The frame count is ignored; one whole packet is dropped per release.
    void releaseBuffer (uint32_t) override
    {
        if (! captured.empty())
            captured.pop_front();
    }

    bool connecting() override { return ! stopped && world.clock.preciseMs() < connectedMs; }

    void stop() override
    {
        if (! stopped)
            --world.runningCaptures_;
        stopped = true;
    }

private:
    struct CapturedPacket
    {
        int64_t capturedMs = 0;
        float level = 0.0f;
    };

    uint32_t framesPerPacket() const { return rate / 100; }

    // The tree as it sounds now, for every packet that ended since the last look.
    void captureDuePackets()
    {
        const int64_t now = world.clock.preciseMs();
        // Catches up in whole packets. With the next end at 140 and now 165, packets ending 140,
        // 150 and 160 are added, all with the level heard right now.
        for (; nextCaptureEndMs <= now; nextCaptureEndMs += packetMs)
            captured.push_back ({ nextCaptureEndMs - packetMs, world.treeLevel (world.capturedTree (root)) });
    }

    bool oldestDelivered() const
    {
        // A packet captured at 130 with deliversAfterMs 20 becomes available at 160.
        return ! captured.empty()
               && world.clock.preciseMs() >= captured.front().capturedMs + packetMs + deliversAfterMs;
    }

    SimAppAudio& world;
    uint32_t root;
    uint32_t rate;
    int64_t deliversAfterMs;
    int64_t connectedMs;
    int64_t nextCaptureEndMs;
    bool stopped = false;
    std::deque<CapturedPacket> captured;
    std::vector<float> samples;
};

class SimAppAudio::Client final : public ProcessLoopbackClient
{
public:
    Client (SimAppAudio& world, uint32_t root, const SimActivation& script) : world (world), root (root), script (script)
    {
    }

    std::unique_ptr<LoopbackCapture> start (uint32_t sampleRate, int64_t, uint32_t& failure) override
    {
        if (isFailure (script.startFailure))
        {
            failure = script.startFailure;
            return nullptr;
        }
        // The rate is recorded only for starts that produce a capture.
        world.startedRates_.push_back (sampleRate);
        return std::make_unique<Capture> (world, root, sampleRate, script);
    }

private:
    SimAppAudio& world;
    uint32_t root;
    SimActivation script;
};

class SimAppAudio::Pending final : public PendingActivation
{
public:
    Pending (SimAppAudio& world, std::shared_ptr<ActivationState> state) : world (world), state (std::move (state)) {}

    std::optional<ActivationCompletion> takeCompletion() override
    {
        // Delivering first lets a completion whose time has just come be taken in this same call.
        world.deliverDueCompletions();
        // Each completion is handed out at most once.
        if (! state->delivered || state->taken)
            return std::nullopt;
        state->taken = true;
        ActivationCompletion completion;
        if (state->script.outcome == SimActivation::Outcome::completesWithFailure)
            completion.result = state->script.result;
        else
            completion.client = std::make_unique<Client> (world, state->processId, state->script);
        return completion;
    }

private:
    SimAppAudio& world;
    std::shared_ptr<ActivationState> state;
};

SimAppAudio::SimAppAudio (Clock& clockToUse, SimProcesses& processesToUse)
    : clock (clockToUse), processes (processesToUse)
{
}

SimAppAudio::~SimAppAudio() = default;

std::string SimAppAudio::addSession (uint32_t processId, const std::string& sessionId, float level)
{
    // Instance ids are unique per world (session-1, session-2, ...), while several sessions may
    // share one sessionId and with it one kept volume.
    std::string instance = "session-" + std::to_string (nextInstance++);
    Session session { processId, sessionId, level, 1.0f, false, false };
    if (const auto kept = keptVolumes.find (sessionId); kept != keptVolumes.end())
        session.volume = kept->second;
    sessions.emplace (instance, session);
    return instance;
}

void SimAppAudio::endSession (const std::string& instanceId)
{
    sessions.at (instanceId).expired = true;
}

std::optional<float> SimAppAudio::volumeOf (const std::string& instanceId) const
{
    return sessions.at (instanceId).volume;
}

void SimAppAudio::setVolume (const std::string& instanceId, float volume)
{
    auto& session = sessions.at (instanceId);
    session.volume = volume;
    // A user or app change always updates the remembered volume, whereas keepAppVolume needs
    // takeKeptVolumes first.
    keptVolumes[session.sessionId] = volume;
}

void SimAppAudio::refuseVolumeChanges (const std::string& instanceId)
{
    sessions.at (instanceId).refusesChanges = true;
}

void SimAppAudio::setVolumeHook (std::function<void (const std::string&, float)> hook)
{
    volumeHook = std::move (hook);
}

bool SimAppAudio::setSessionVolume (const std::string& instanceId, float volume)
{
    const auto& session = sessions.at (instanceId);
    if (session.refusesChanges || session.expired)
        return false;
    // The hook runs before the new volume is stored, so volumeOf inside it still reads the old
    // one.
    if (volumeHook)
        volumeHook (instanceId, volume);
    ++volumeChanges_;
    setVolume (instanceId, volume);
    return true;
}

std::optional<float> SimAppAudio::keptVolumeOf (const std::string& sessionId) const
{
    const auto kept = keptVolumes.find (sessionId);
    if (kept == keptVolumes.end())
        return std::nullopt;
    return kept->second;
}

void SimAppAudio::takeKeptVolumes()
{
    takesKeptVolumes = true;
}

bool SimAppAudio::keepAppVolume (const std::string& sessionId, float volume)
{
    if (! systemRunning || ! takesKeptVolumes)
        return false;
    keptVolumes[sessionId] = volume;
    return true;
}

void SimAppAudio::stopSystem()
{
    systemRunning = false;
    // Sessions are only marked ended, and startSystem does not revive them; new ones must be
    // added.
    for (auto& [instance, session] : sessions)
        session.expired = true;
}

void SimAppAudio::startSystem()
{
    systemRunning = true;
}

void SimAppAudio::scriptActivation (SimActivation activation)
{
    script.push_back (activation);
}

void SimAppAudio::captureAlso (uint32_t processId)
{
    extraCaptured.insert (processId);
}

void SimAppAudio::failProcessCaptureFrom (int64_t preciseMs)
{
    captureFailsFromMs = preciseMs;
}

bool SimAppAudio::captureFailed() const
{
    return captureFailsFromMs && clock.preciseMs() >= *captureFailsFromMs;
}

void SimAppAudio::deliverDueCompletions()
{
    const int64_t now = clock.preciseMs();
    for (auto& state : activations)
    {
        if (state->delivered || now < state->dueMs)
            continue;
        state->delivered = true;
        // Only this list still holds it: the caller stopped waiting.
        if (state.use_count() == 1)
            ++lateCompletions_;
    }
    // Delivered states that a Pending still holds stay listed. Once that Pending is gone, a later
    // call erases them without counting them as late.
    std::erase_if (activations, [] (const auto& state) { return state->delivered && state.use_count() == 1; });
}

std::optional<AudioSessionList> SimAppAudio::renderSessions()
{
    deliverDueCompletions();
    // No answer is nullopt, while a stopped system answers with an empty list.
    if (systemRunning && listingsUnanswered)
        return std::nullopt;
    AudioSessionList live;
    if (! systemRunning)
        return live;
    for (const auto& [instance, session] : sessions)
        if (! session.expired)
            live.push_back (std::make_shared<SessionHandle> (*this, instance));
    return live;
}

ActivationCall SimAppAudio::activate (uint32_t processId)
{
    deliverDueCompletions();
    ++activationCalls_;
    lastActivatedProcess_ = processId;
    // An unscripted activation uses the defaults: activated, completing at once.
    SimActivation next;
    if (! script.empty())
    {
        next = script.front();
        script.pop_front();
    }
    if (next.outcome == SimActivation::Outcome::callFails)
        return { next.result, nullptr };

    auto state = std::make_shared<ActivationState>();
    state->script = next;
    state->processId = processId;
    // The double is truncated, so 2.7 ms becomes 2 ms.
    state->dueMs = clock.preciseMs() + static_cast<int64_t> (next.completesAfterMs);
    activations.push_back (state);
    return { resultOk, std::make_unique<Pending> (*this, state) };
}

// The tree as the system tracks it: real descendants only, whatever the
// snapshot's parent ids say about reused ids.
std::set<uint32_t> SimAppAudio::capturedTree (uint32_t root)
{
    auto tree = processTreeOf (root, processes.list());
    tree.insert (extraCaptured.begin(), extraCaptured.end());
    return tree;
}

float SimAppAudio::treeLevel (const std::set<uint32_t>& tree) const
{
    // Two live sessions of the tree, each at level 0.5 with volumes 1 and 0.4, sum to 0.7.
    float level = 0.0f;
    for (const auto& [instance, session] : sessions)
        if (! session.expired && tree.contains (session.processId))
            level += session.level * session.volume;
    return level;
}
} // namespace platform::sim
