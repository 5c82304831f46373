#include "platform/AacTransform.h"

#include "platform/linux/ffmpeg/FfmpegAacDecoder.h"
#include "platform/linux/ffmpeg/FfmpegAacEncoder.h"

namespace platform
{
namespace
{
// Nothing to join or start here: FFmpeg needs no apartment or library
// start-up; only the codecs themselves must be present.
class LinuxAacTransforms final : public AacTransforms
{
public:
    int32_t joinThreadApartment() override { return kS_OK; }
    void leaveThreadApartment() override {}

    int32_t startup() override
    {
        const bool present = avcodec_find_encoder_by_name ("aac") != nullptr && avcodec_find_decoder_by_name ("aac") != nullptr;
        return present ? kS_OK : kE_NOINTERFACE;
    }

    void shutdown() override {}

    int32_t createEncoder (std::unique_ptr<AacTransform>& encoder) override
    {
        encoder = std::make_unique<FfmpegAacEncoder>();
        return kS_OK;
    }

    int32_t createDecoder (std::unique_ptr<AacTransform>& decoder) override
    {
        decoder = std::make_unique<FfmpegAacDecoder>();
        return kS_OK;
    }
};
} // namespace

std::unique_ptr<AacTransforms> makeLinuxAacTransforms()
{
    return std::make_unique<LinuxAacTransforms>();
}
} // namespace platform
