#pragma once

#include "plugin/preview/PreviewResampler.h"
#include "plugin/preview/RoundTrip.h"
#include "plugin/preview/StreamingPreview.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// One codec round trip for the worker thread: host rate to 48 kHz, through
// the codec, the codec's measured latency dropped, and back to the host rate,
// aligned frame for frame with the input. Lives on one thread.
class CodecPreviewEngine
{
public:
    // `codecSteps`, when given, counts each step the engine finishes (the
    // codec started, the probe made, each probe block and each block), so
    // other threads see it at work.
    explicit CodecPreviewEngine (const AacTransformsFactory& makeAacTransforms, std::atomic<uint64_t>* codecSteps = nullptr);
    ~CodecPreviewEngine();

    CodecPreviewEngine (const CodecPreviewEngine&) = delete;
    CodecPreviewEngine& operator= (const CodecPreviewEngine&) = delete;

    // A fresh codec after measuring its latency with an impulse.
    bool prepare (double sampleRate, int codecType, int bitrate);
    // Interleaved stereo; `out` is cleared first.
    bool process (const float* in, int numFrames, std::vector<float>& out);
    int32_t getLastError() const noexcept { return lastError; }
    // The codec delay the last successful prepare measured, in 48 kHz frames.
    int32_t getMeasuredLatency() const noexcept { return measuredLatency; }

private:
    // Runs `step`; a thrown result code becomes the last error and drops the codec.
    template <typename Step>
    bool runOrDropCodec (Step&& step);
    int32_t measureLatency (int codecType, int bitrate);
    void prepareOrThrow (double sampleRate, int codecType, int bitrate);
    void processOrThrow (const float* in, int numFrames, std::vector<float>& out);
    void countStep() noexcept;

    std::unique_ptr<platform::AacTransforms> aacTransforms;
    std::atomic<uint64_t>* codecSteps;
    int32_t lastError = 0;
    bool comInitialised = false;
    bool mfStarted = false;
    std::unique_ptr<RoundTrip> codec;
    PreviewResampler toCodec;
    PreviewResampler fromCodec;
    std::vector<float> codecInput;
    std::vector<float> decoded;
    int32_t latencyFramesToSkip = 0;
    int32_t measuredLatency = 0;
};
