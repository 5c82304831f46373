/*
 * Feeds a StreamingPreview stereo audio in host-sized blocks, the way the processor does. The
 * constructor prepares the preview and sets the monitoring delay for the rate; usePreset and
 * useFakeCodec then fill in the rest of the settings before render is called. render reads the
 * input cyclically, keeps every frame it feeds and every frame that comes back, and in and out
 * index those records by frame. eventually polls a condition from the test thread while the
 * preview's worker runs.
 */
#pragma once

#include "FakeAacTransforms.h"
#include "TestSignals.h"

#include "plugin/preview/PreviewPresets.h"
#include "plugin/preview/StreamingPreview.h"

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

// Drives a StreamingPreview the way the processor does: blocks of host audio,
// channels changed in place, the whole output kept for inspection.
struct PreviewHarness
{
    PreviewHarness (double rate, AacTransformsFactory factory) : sampleRate (rate), preview (std::move (factory))
    {
        preview.prepare (sampleRate);
        // The delay is set only here; usePreset and useFakeCodec leave it unchanged.
        settings.delayFrames = previewMonitoringDelayFrames (sampleRate);
    }

    void usePreset (int index)
    {
        const auto& preset = previewPresets[(std::size_t) index];
        settings.enabled = true;
        settings.original = preset.lossless;
        settings.bitrate = preset.bitrate;
        settings.codec = preset.codec;
    }

    // Codec 0 at 128000 bit/s, the same pair as preset 1.
    void useFakeCodec()
    {
        settings.enabled = true;
        settings.original = false;
        settings.bitrate = 128000;
        settings.codec = 0;
    }

    // Appends `frames` frames of `input` (interleaved, from frame `inputOffset`)
    // to the output, in blocks of `blockSize`.
    void render (const std::vector<float>& input, int frames, int blockSize, bool offline)
    {
        std::vector<float> left ((std::size_t) blockSize), right ((std::size_t) blockSize);
        for (int done = 0; done < frames; done += blockSize)
        {
            const int n = std::min (blockSize, frames - done);
            // at counts the frames already fed, so each call continues where the last one stopped,
            // and the modulo wraps around the input. For example, with 1000 input frames and 1500
            // already rendered, the next frame read is frame 500.
            const std::size_t at = inputs.size() / 2;
            for (int i = 0; i < n; ++i)
            {
                const std::size_t source = ((at + (std::size_t) i) * 2) % input.size();
                left[(std::size_t) i] = input[source];
                right[(std::size_t) i] = input[source + 1];
                inputs.push_back (input[source]);
                inputs.push_back (input[source + 1]);
            }
            // process overwrites the two channel buffers in place, so they are copied to outputs
            // only after the call.
            preview.process (left.data(), right.data(), n, settings, offline);
            for (int i = 0; i < n; ++i)
            {
                outputs.push_back (left[(std::size_t) i]);
                outputs.push_back (right[(std::size_t) i]);
            }
        }
    }

    int framesRendered() const { return (int) (outputs.size() / 2); }
    float out (int frame, int channel = 0) const { return outputs[(std::size_t) frame * 2 + (std::size_t) channel]; }
    // Negative frames read as silence, so a test can compare out(f) with in(f - delay) from the
    // first frame on.
    float in (int frame, int channel = 0) const { return frame < 0 ? 0.0f : inputs[(std::size_t) frame * 2 + (std::size_t) channel]; }

    double sampleRate;
    StreamingPreview preview;
    PreviewSettings settings;
    std::vector<float> inputs, outputs;
};

// Waits on the test's side for something the worker does; fails after 20 s.
inline bool eventually (const std::function<bool()>& condition)
{
    // 20000 waits of 1 ms each give at least 20 s before giving up; the condition is checked once
    // more after the last sleep.
    for (int i = 0; i < 20000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return condition();
}
