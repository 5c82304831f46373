#pragma once

#include "platform/AacTransform.h"
#include "platform/linux/ffmpeg/FfmpegCodecContext.h"

namespace platform
{
// FFmpeg's native AAC-LC encoder as a transform: 16-bit PCM in, raw AAC
// packets out. Encodes exactly 1024-frame chunks and never flushes, so input
// short of a chunk waits for the next call.
class FfmpegAacEncoder final : public AacTransform
{
public:
    int32_t setInputType (const AudioMediaType& type) override;
    int32_t setOutputType (const AudioMediaType& type) override;
    int32_t getOutputCurrentType (AudioMediaType& type) override;
    int32_t getOutputAvailableType (uint32_t index, AudioMediaType& type) override;
    int32_t getOutputStreamInfo (OutputStreamInfo& info) override;
    int32_t processMessage (TransformMessage message) override;
    int32_t processInput (const MediaSample& sample) override;
    int32_t processOutput (std::unique_ptr<MediaSample>& sample) override;

private:
    struct Packet
    {
        std::vector<uint8_t> bytes;
        int64_t firstFrame = 0;
    };

    int32_t openCodec (uint32_t bitrate);
    int32_t encodeWholeChunks();
    int32_t collectPackets();

    AudioMediaType inputType;
    AudioMediaType outputType;
    FfmpegCodecContext ffmpeg;
    std::vector<float> pending; // interleaved frames not yet encoded
    int64_t framesEncoded = 0;
    std::vector<Packet> packets;
    std::size_t nextPacket = 0;
};
} // namespace platform
