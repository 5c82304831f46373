#pragma once

#include "platform/AacTransform.h"

#include <cstdint>
#include <memory>
#include <vector>

constexpr int kCodecAac = 0;
constexpr int kCodecOpus = 3;
constexpr int kCodecVorbis = 4;

// One lossy codec's encoder and decoder, in memory, at 48 kHz stereo.
// Failures are thrown as the failing result code, a `long`.
struct RoundTrip
{
    virtual ~RoundTrip() = default;
    // Encodes the interleaved frames, decodes every complete packet and
    // appends the decoded interleaved frames to `out`.
    virtual void process (const float* in, int frames, std::vector<float>& out) = 0;
};

// 0 AAC (through `aacTransforms`), 3 Opus, 4 Vorbis; anything else throws
// kE_INVALIDARG.
std::unique_ptr<RoundTrip> makeRoundTrip (int codecType, int bitrate, platform::AacTransforms& aacTransforms);

[[noreturn]] void throwHresult (int32_t hr);
void throwIfFailed (int32_t hr);
