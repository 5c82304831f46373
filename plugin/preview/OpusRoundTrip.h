#pragma once

#include "plugin/preview/RoundTrip.h"

#include <opus.h>

// Opus in fixed 20 ms frames; input short of a whole frame waits for the next call.
struct Opus : RoundTrip
{
    explicit Opus (int bitrate);
    ~Opus() override;

    void process (const float* in, int frames, std::vector<float>& out) override;

    OpusEncoder* encoder = nullptr;
    OpusDecoder* decoder = nullptr;
    std::vector<float> pendingInput;
};
