#include "platform/linux/ffmpeg/FfmpegCodecContext.h"

#include "platform/AacTransform.h"

namespace platform
{
FfmpegCodecContext::~FfmpegCodecContext()
{
    av_packet_free (&packet);
    av_frame_free (&frame);
    avcodec_free_context (&context);
}

int32_t FfmpegCodecContext::allocate (const AVCodec* codec)
{
    if (codec == nullptr)
        return kE_FAIL;

    context = avcodec_alloc_context3 (codec);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (context == nullptr || frame == nullptr || packet == nullptr)
        return kE_OUTOFMEMORY;
    // The AAC encoder prints its statistics ("Qavg") at info level when it
    // closes, into the host's stderr. One level down for this context only:
    // below the default threshold, while warnings and errors still show.
    context->log_level_offset = AV_LOG_VERBOSE - AV_LOG_INFO;
    return kS_OK;
}
} // namespace platform
