#pragma once

#include <cstddef>
#include <cstdint>

namespace shared
{
inline constexpr char audioRingSectionName[] = "Local\\DuoflectAudioRingV2";
inline constexpr uint32_t audioRingMagic = 0x44464C52; // "DFLR"
inline constexpr uint32_t audioRingVersion = 2;
inline constexpr uint32_t audioRingFrames = 65536;
inline constexpr std::size_t referenceAppIdBytes = 256;

// What the helper says of the reference app in captureState.
inline constexpr int32_t captureStateOff = 0;       // pass-through not wanted
inline constexpr int32_t captureStateCapturing = 1;
inline constexpr int32_t captureStateWaiting = 2;   // wanted, but no app named or found, or no capture yet
// Captured, but part of its audio bypasses the sessions the helper turns
// down, so it is not silenced and the ring holds no B to play.
inline constexpr int32_t captureStateUnclean = 3;

struct AudioRingSection
{
    uint32_t magic;
    uint32_t version;
    int64_t wantedStampMs;
    int64_t bPlayingStampMs;
    uint32_t captureSupported;
    uint32_t capturePermitted;
    uint32_t captureRate;
    uint8_t reserved0[4];
    uint64_t framesWritten;
    uint64_t firstValidFrame;
    int64_t helperStampMs;
    uint32_t nameSequence;
    char referenceAppId[referenceAppIdBytes];
    int32_t captureState;
    float frames[audioRingFrames][2];
};

inline constexpr std::size_t audioRingSectionSize = 524616;

static_assert (sizeof (AudioRingSection) == audioRingSectionSize);
static_assert (offsetof (AudioRingSection, wantedStampMs) == 8);
static_assert (offsetof (AudioRingSection, bPlayingStampMs) == 16);
static_assert (offsetof (AudioRingSection, captureSupported) == 24);
static_assert (offsetof (AudioRingSection, capturePermitted) == 28);
static_assert (offsetof (AudioRingSection, captureRate) == 32);
static_assert (offsetof (AudioRingSection, framesWritten) == 40);
static_assert (offsetof (AudioRingSection, firstValidFrame) == 48);
static_assert (offsetof (AudioRingSection, helperStampMs) == 56);
static_assert (offsetof (AudioRingSection, nameSequence) == 64);
static_assert (offsetof (AudioRingSection, referenceAppId) == 68);
static_assert (offsetof (AudioRingSection, captureState) == 324);
static_assert (offsetof (AudioRingSection, frames) == 328);
} // namespace shared
