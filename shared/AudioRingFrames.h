#pragma once

#include "shared/AudioRingSection.h"

#include <cstdint>
#include <span>

// The frames of the audio ring and their count. Frame n (counted from the first
// frame ever written) lives in slot n mod audioRingFrames; a reader may use the
// frames below framesWritten once it has read the count.
namespace shared
{
struct RingFrame
{
    float left;
    float right;
};

// Writer (the helper): interleaved stereo samples (left, right; a trailing odd
// sample is no frame), then captureRate, then framesWritten with release, so a
// reader that sees the count also sees the frames.
void appendRingFrames (AudioRingSection& ring, std::span<const float> interleaved, uint32_t captureRate);

// Reader: the count with acquire, pairing with the writer's release.
uint64_t framesWrittenOf (AudioRingSection& ring);

RingFrame ringFrame (AudioRingSection& ring, uint64_t frameIndex);
} // namespace shared
