/*
 * Lays out a small named section of float analysis results behind a magic value and version. Every
 * offset is pinned by static_asserts, so both processes read the same bytes.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace shared
{
inline constexpr char stereoFieldSectionName[] = "Local\\DuoflectStereoFieldBv1";
inline constexpr uint32_t stereoFieldMagic = 0x44464C53; // "DFLS"
inline constexpr uint32_t stereoFieldVersion = 1;
inline constexpr int stereoFieldBinCount = 61;

// No sequence counter: the plug-in reads the fields as they stand.
struct StereoFieldSection
{
    uint32_t magic;
    uint32_t version;
    float bins[stereoFieldBinCount];
    float correlation;
    float width;
    float balanceDb;
    float levelDb;
    int32_t frame;
    int32_t analysisRequest;
};

// 8 header bytes plus 61 × 4 of bins reach 252; four floats reach 268; two int32 fields reach 276.
// Every member is 4 bytes, so there is no padding.
inline constexpr std::size_t stereoFieldSectionSize = 276;

static_assert (sizeof (StereoFieldSection) == stereoFieldSectionSize);
static_assert (offsetof (StereoFieldSection, bins) == 8);
static_assert (offsetof (StereoFieldSection, correlation) == 252);
static_assert (offsetof (StereoFieldSection, width) == 256);
static_assert (offsetof (StereoFieldSection, balanceDb) == 260);
static_assert (offsetof (StereoFieldSection, levelDb) == 264);
static_assert (offsetof (StereoFieldSection, frame) == 268);
static_assert (offsetof (StereoFieldSection, analysisRequest) == 272);
} // namespace shared
