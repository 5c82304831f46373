#pragma once

#include "plugin/processor/AudioReadSection.h"
#include "plugin/processor/ProcessorEnvironment.h"
#include "plugin/processor/RingResamplerTable.h"
#include "shared/AudioRingSection.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The plug-in's view of pass-through, in the order the pass-through native reports it.
struct PassThroughStatus
{
    bool helperSeen = false;
    bool supported = false;
    bool permitted = false;
    bool playing = false;
    bool sourceKnown = false;
    bool sourceFound = false;
};

// The plug-in side of the audio ring. The message thread maps the ring, asks
// the helper for pass-through and names the app to capture; the audio thread
// stamps whether B plays and reads the ring at the host rate through a
// windowed-sinc resampler whose speed keeps the reader a fixed distance
// behind the helper's writer.
class PassThroughRing
{
public:
    static constexpr int defaultBlockFrames = 512;
    // Rate pairs whose resampler tables are kept for reuse.
    static constexpr std::size_t keptTableCount = 4;
    // Ring samples beyond this magnitude are played at it.
    static constexpr float loudestRingSample = 4.0f;

    explicit PassThroughRing (ProcessorEnvironment& environment);
    ~PassThroughRing();

    PassThroughRing (const PassThroughRing&) = delete;
    PassThroughRing& operator= (const PassThroughRing&) = delete;

    // Message thread.
    void setEnabled (bool shouldBeEnabled);
    PassThroughStatus getStatus();
    void touchHeartbeat();
    void setRequestedSource (std::string appId) { requestedSource = std::move (appId); }
    bool isEnabled() const { return enabled.load (std::memory_order_relaxed); }
    int32_t getUnderruns() const { return underruns.load (std::memory_order_relaxed); }
    // The mapped ring, or null: the tick reads its silencing marker and rate.
    shared::AudioRingSection* getSection() const { return mappedRing.get(); }
    // The helper has turned the reference app down (the ring's marker is set).
    bool isReferenceSilenced() const;
    std::size_t getTableCount() const { return tables.size(); }

    // The processor's prepare step.
    void setHostRate (double rate) { hostRate.store (rate); }
    void setMaxBlockFrames (int frames) { maxBlockFrames.store (frames); }

    // Audio thread: fills `numFrames` of both outputs with B (true) or with
    // silence (false). `wantAudio`: B is needed for these frames; `bPlaying`:
    // keep the ring's B-playing stamp fresh.
    bool read (float* left, float* right, int numFrames, bool wantAudio, bool bPlaying);

private:
    enum class ReaderState { idle, priming, running };

    void mapRing();
    void publishRequestedSource (shared::AudioRingSection& ring);
    void buildTableIfRatesChanged (shared::AudioRingSection& ring);
    void dropATableNobodyReads();
    const RingResamplerTable* acquireTable();
    bool readWithTable (shared::AudioRingSection* ring, const RingResamplerTable* resampler, float* left, float* right,
                        int numFrames, bool wantAudio);
    void updateStamp (shared::AudioRingSection* ring, bool bPlaying);
    bool silence (float* left, float* right, int numFrames);
    bool startReading (uint64_t marker, uint64_t written, double target);
    // What one read sees of the ring: positions in ring frames, rates in Hz.
    struct BlockGeometry
    {
        double written;
        double ratio; // ring frames per host frame
        double target; // wanted distance behind the writer
        double captureRate;
        double hostRate;
    };
    bool drainIntoOutputs (const shared::AudioRingSection& ring, const RingResamplerTable& resampler,
                           const BlockGeometry& block, float* left, float* right, int numFrames);
    void renderFrames (const shared::AudioRingSection& ring, const RingResamplerTable& resampler,
                       float* left, float* right, int numFrames, double step, float fadeStep);
    void copyPlayableFrames (const shared::AudioRingSection& ring, uint64_t first, std::size_t count);
    void renderStretch (const RingResamplerTable& resampler, float* left, float* right, int numFrames, double step,
                        float fadeStep, uint64_t scratchStart);

    ProcessorEnvironment& environment;
    AudioReadSection<shared::AudioRingSection> mappedRing;
    std::atomic<bool> enabled { false };
    std::string requestedSource;
    std::atomic<double> hostRate { 0.0 };
    std::atomic<int> maxBlockFrames { defaultBlockFrames };
    std::atomic<const RingResamplerTable*> table { nullptr };
    // The table the audio thread reads in this block: never dropped from
    // `tables`, nor is the current one. Oldest first.
    std::atomic<const RingResamplerTable*> tableInUse { nullptr };
    std::vector<std::unique_ptr<RingResamplerTable>> tables;
    std::atomic<bool> playing { false };
    std::atomic<int32_t> underruns { 0 };

    // Audio thread only.
    static constexpr std::size_t playableScratchFrames = 4096;
    std::vector<float> playableScratch = std::vector<float> (2 * playableScratchFrames); // interleaved
    ReaderState readerState = ReaderState::idle;
    bool stampSet = false;
    uint64_t markerSeen = 0;
    double readPosition = 0.0;
    double restartFloor = 0.0;
    double smoothedFill = 0.0;
    double rateCorrection = 0.0;
    float fadeGain = 0.0f;
};
