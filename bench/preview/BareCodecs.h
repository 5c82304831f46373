#pragma once

#include <memory>
#include <vector>

// The baseline: each codec's encoder and decoder called directly, the way
// any program would, at 48 kHz stereo, on 1024-frame blocks.
struct BareCodec
{
    virtual ~BareCodec() = default;
    // Interleaved stereo in; returns the decoded frame count.
    virtual int process (const float* in, int frames) = 0;
};

std::unique_ptr<BareCodec> makeBareCodec (int codecType, int bitrate);
