#pragma once

#include "plugin/preview/PreviewRings.h"
#include "plugin/preview/StreamingPreview.h"
#include "platform/ThreadTimes.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class CodecPreviewEngine;

// The runner: the audio thread cuts the A signal into 1024-frame blocks for
// the worker thread, which runs them through the codec round trip; the audio
// thread plays each decoded frame a fixed delay after its input frame, and the
// delayed dry signal wherever a decoded frame is missing. Allocated once per
// prepare with all rings inside.
class CodecPreviewWorker
{
public:
    CodecPreviewWorker (StreamingPreview* owner, double sampleRate, AacTransformsFactory makeAacTransforms);
    ~CodecPreviewWorker();

    CodecPreviewWorker (const CodecPreviewWorker&) = delete;
    CodecPreviewWorker& operator= (const CodecPreviewWorker&) = delete;

    // Audio thread. Never locks, allocates or waits unless nonRealtime.
    void processBlock (float* left, float* right, int numFrames, const PreviewSettings& settings, bool nonRealtime) noexcept;

private:
    void run();
    void runBlock (CodecPreviewEngine& engine, const PreviewInputBlock& block, std::vector<float>& decoded);
    void pushDecoded (const std::vector<float>& decoded, uint32_t blockGeneration);

    void advanceFrame() noexcept;
    void startGeneration (bool active, const PreviewSettings& settings) noexcept;
    void stageFrame (uint64_t frame, float left, float right, const PreviewSettings& settings) noexcept;
    // An offline block's wait gives up when the worker's codec has finished no
    // step for a second of the worker's own time: the time the machine kept
    // it waiting for a CPU does not count, so a busy machine only slows the
    // render down, while a codec that hangs still costs a second per block.
    struct OfflineWait
    {
        int64_t sinceNs = 0; // when the audio thread saw the last step
        uint64_t stepsSeen = 0;
        int64_t workerId = 0; // 0 while the worker thread had not started
        platform::ThreadTimes worker; // the worker's times then
        bool workerTimesKnown = false;
    };
    OfflineWait startOfflineWait() const noexcept;
    bool workerHasGivenNoStep (const OfflineWait& wait) const noexcept;
    void waitForDecoded (uint64_t target, OfflineWait& wait) noexcept;

    StreamingPreview* owner;
    double sampleRate;
    const float mixStep; // per-frame step of the wet mix towards its target: a 20 ms time constant
    AacTransformsFactory makeAacTransforms;
    PreviewInputRing inputRing;
    PreviewOutputRing outputRing;
    PreviewDryRing dryRing;
    std::atomic<bool> stopFlag { false };
    std::atomic<uint64_t> codecSteps { 0 }; // counted by the worker's engine
    std::atomic<int64_t> workerThreadId { 0 }; // set first thing on the worker thread

    // Worker side: set up before the thread starts.
    uint32_t workerLastGeneration = 0;
    bool workerPrepared = false;
    int64_t frameTag = 0;

    // Audio side.
    PreviewInputBlock staging;
    int32_t fill = 0;
    int32_t lastBitrate = 0;
    int32_t lastCodec = -1;
    uint32_t generation = 0;
    bool lastActive = false;
    uint64_t frameCounter = 0;
    uint64_t frameSlot = 0; // frameCounter's slot in the dry ring
    uint64_t resyncFrame = 0;
    float wetMix = 0.0f;

    std::thread workerThread; // last, so that it starts after everything above exists
};
