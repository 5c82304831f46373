#pragma once

#include <cstdint>

extern "C"
{
#include <libavcodec/avcodec.h>
}

namespace platform
{
// The codec context of one FFmpeg codec with the frame and packet it reuses,
// freed together.
class FfmpegCodecContext
{
public:
    FfmpegCodecContext() = default;
    ~FfmpegCodecContext();
    FfmpegCodecContext (const FfmpegCodecContext&) = delete;
    FfmpegCodecContext& operator= (const FfmpegCodecContext&) = delete;

    // Allocates all three for `codec`: kE_FAIL without a codec,
    // kE_OUTOFMEMORY when any of them cannot be had.
    int32_t allocate (const AVCodec* codec);

    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
};
} // namespace platform
