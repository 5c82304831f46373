#pragma once

#include "platform/AacTransform.h"
#include "platform/linux/ffmpeg/FfmpegCodecContext.h"

namespace platform
{
// FFmpeg's native AAC decoder as a transform: raw AAC packets in (configured
// by the encoder's type), 32-bit float or 16-bit PCM out.
class FfmpegAacDecoder final : public AacTransform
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
    int32_t openCodec (const std::vector<uint8_t>& configuration);
    int32_t collectFrames();
    void appendFrame();
    uint32_t bytesPerFrame() const noexcept { return outputType.bitsPerSample / 8 * 2; }

    AudioMediaType inputType;
    AudioMediaType outputType;
    FfmpegCodecContext ffmpeg;
    std::vector<uint8_t> pending; // decoded bytes in the output format
    std::size_t pendingRead = 0;
    int64_t framesOut = 0;
};
} // namespace platform
