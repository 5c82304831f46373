/*
 * Fixes the byte layout of a section mapped by name and shared with a sibling plug-in, along with
 * its magic value and version. The opaque byte arrays hold the sibling's bytes in place so that
 * the helper's fields land at the offsets the static_asserts pin. A change that moves any of them
 * fails to compile here, rather than letting one process read another's bytes.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace shared
{
inline constexpr char sondrelixSectionName[] = "Local\\SondrelixShared-v14";
inline constexpr uint32_t sondrelixMagic = 0x53445831; // "SDX1"
inline constexpr uint32_t sondrelixVersion = 14;
inline constexpr std::size_t capturePathBytes = 512;

// Only the helper's fields are named; the rest belongs to the sibling plug-in.
struct SondrelixSection
{
    uint32_t magic;
    uint32_t version;
    uint8_t siblingData0[57264];
    int64_t helperHeartbeatMs;
    uint32_t helperStatus;
    // Keeps pluginHeartbeatMs on an 8-byte boundary: 57280, plus 4 for helperStatus, plus 4 here
    // gives 57288.
    uint8_t reserved0[4];
    int64_t pluginHeartbeatMs;
    uint8_t siblingData1[4];
    uint32_t startCounter;
    uint32_t finishCounter;
    uint32_t cancelCounter;
    int32_t maxSeconds;
    int32_t recordingState;
    float recordedSeconds;
    float inputPeakDb;
    int64_t keepAliveUntilMs;
    int64_t recordRequestMs;
    uint32_t pathSequence;
    char capturePath[capturePathBytes];
    uint8_t siblingData2[260];
};

// The members add up with no tail padding: capturePath at 57348, plus its 512 bytes, plus 260 of
// sibling data gives 58120.
inline constexpr std::size_t sondrelixSectionSize = 58120;

static_assert (sizeof (SondrelixSection) == sondrelixSectionSize);
static_assert (offsetof (SondrelixSection, helperHeartbeatMs) == 57272);
static_assert (offsetof (SondrelixSection, helperStatus) == 57280);
static_assert (offsetof (SondrelixSection, pluginHeartbeatMs) == 57288);
static_assert (offsetof (SondrelixSection, startCounter) == 57300);
static_assert (offsetof (SondrelixSection, finishCounter) == 57304);
static_assert (offsetof (SondrelixSection, cancelCounter) == 57308);
static_assert (offsetof (SondrelixSection, maxSeconds) == 57312);
static_assert (offsetof (SondrelixSection, recordingState) == 57316);
static_assert (offsetof (SondrelixSection, recordedSeconds) == 57320);
static_assert (offsetof (SondrelixSection, inputPeakDb) == 57324);
static_assert (offsetof (SondrelixSection, keepAliveUntilMs) == 57328);
static_assert (offsetof (SondrelixSection, recordRequestMs) == 57336);
static_assert (offsetof (SondrelixSection, pathSequence) == 57344);
static_assert (offsetof (SondrelixSection, capturePath) == 57348);
} // namespace shared
