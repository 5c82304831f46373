#pragma once

#include "plugin/preview/PreviewSettings.h"
#include "platform/AacTransform.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class CodecPreviewWorker;

// Gives each codec worker thread its own codec environment.
using AacTransformsFactory = std::function<std::unique_ptr<platform::AacTransforms>()>;

constexpr int32_t kPreviewOutputRingFull = -2;
constexpr int32_t kPreviewInputRingFull = -3;

// The processor's codec preview: owns the runner and the status values the
// page reads. prepare and release run on the message thread, process on the
// audio thread; the host never calls them at the same time.
class StreamingPreview
{
public:
    explicit StreamingPreview (AacTransformsFactory makeAacTransforms);
    ~StreamingPreview();

    StreamingPreview (const StreamingPreview&) = delete;
    StreamingPreview& operator= (const StreamingPreview&) = delete;

    // Deletes the worker, then creates a new one (with its thread) only at a
    // supported rate.
    void prepare (double sampleRate);
    // Deletes the worker and clears ready, error, underruns and peakDb.
    void release();
    // Audio thread: channels 0 and 1, changed in place. Nothing happens
    // without a worker.
    void process (float* left, float* right, int numFrames, const PreviewSettings& settings, bool nonRealtime) noexcept;

    bool hasWorker() const noexcept { return worker != nullptr; }

    // Status, written by the audio thread and the worker, read by the page.
    std::atomic<float> peakDb { -100.0f };
    std::atomic<float> matchDb { 0.0f };
    std::atomic<float> cpu { 0.0f };
    std::atomic<float> normaliseDb { 0.0f };
    std::atomic<int32_t> error { 0 };
    std::atomic<int32_t> underruns { 0 };
    std::atomic<bool> ready { false };

private:
    AacTransformsFactory makeAacTransforms;
    std::unique_ptr<CodecPreviewWorker> worker;
};
