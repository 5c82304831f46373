#pragma once

#include "plugin/preview/RoundTrip.h"

// AAC-LC through the platform's AAC encoder and decoder transforms, with the
// 16-bit step between the float signal and the encoder.
struct AAC : RoundTrip
{
    AAC (int bitrate, platform::AacTransforms& transforms);
    ~AAC() override;

    void process (const float* in, int frames, std::vector<float>& out) override;

    std::unique_ptr<platform::AacTransform> encoder;
    std::unique_ptr<platform::AacTransform> decoder;
    int64_t framesSubmitted = 0;
    bool decoderOutputIsFloat = false;

private:
    void selectDecoderOutputType();
    bool trySelectDecoderOutputType (platform::AudioSubtype subtype, uint32_t bits);
    void drainEncoder (std::vector<float>& out);
    void drainDecoder (std::vector<float>& out);
    void feedDecoder (const platform::MediaSample& packet, std::vector<float>& out);
    void appendDecoded (const platform::MediaSample& sample, std::vector<float>& out) const;
};

// A sample holding `length` bytes (copied from `data` when given), timed in
// 100 ns units from 48 kHz frame positions.
std::unique_ptr<platform::MediaSample> makeMediaSample (const void* data, std::size_t length, int64_t startFrame, int64_t frames);
