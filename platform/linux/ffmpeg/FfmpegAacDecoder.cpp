/*
 * Decodes stereo AAC through libavcodec behind a transform-style interface. setInputType opens the
 * decoder from the configuration bytes. An output type of float or 16-bit PCM at the same rate
 * must then be set. processInput decodes each packet into an interleaved byte buffer, which
 * processOutput hands out in whole frames, timed from the frames already given out.
 */
#include "platform/linux/ffmpeg/FfmpegAacDecoder.h"

#include <algorithm>
#include <cstring>

namespace platform
{
namespace
{
constexpr uint32_t frameSamples = 1024;

AudioMediaType pcmType (AudioSubtype subtype, uint32_t bits, uint32_t samplesPerSecond)
{
    auto type = stereoAudioType (subtype, bits, samplesPerSecond);
    // Two channels give 4 bytes a frame at 16 bits and 8 at 32; float at 48 kHz is 384000 bytes a
    // second.
    type.blockAlignment = bits / 8 * 2;
    type.avgBytesPerSecond = type.blockAlignment * samplesPerSecond;
    return type;
}

template <typename Value>
void appendValue (std::vector<uint8_t>& bytes, Value value)
{
    const std::size_t at = bytes.size();
    bytes.resize (at + sizeof (value));
    std::memcpy (bytes.data() + at, &value, sizeof (value));
}
} // namespace

int32_t FfmpegAacDecoder::setInputType (const AudioMediaType& type)
{
    // The codec is opened only once; a second input type is refused.
    if (ffmpeg.context != nullptr)
        return kMF_E_INVALIDMEDIATYPE;
    // The input must be raw AAC with payload type 0 and non-empty configuration bytes, because
    // those bytes become the decoder's extradata.
    if (type.subtype != AudioSubtype::aac || type.channels != 2 || type.samplesPerSecond == 0 || type.aacPayloadType != 0 || type.userData.empty())
        return kMF_E_INVALIDMEDIATYPE;

    const int32_t hr = openCodec (type.userData);
    if (succeeded (hr))
        inputType = type;
    return hr;
}

int32_t FfmpegAacDecoder::openCodec (const std::vector<uint8_t>& configuration)
{
    const AVCodec* codec = avcodec_find_decoder_by_name ("aac");
    if (const int32_t hr = ffmpeg.allocate (codec); ! succeeded (hr))
        return hr;

    // libavcodec expects extradata to be followed by zeroed padding, hence av_mallocz with the
    // extra room.
    ffmpeg.context->extradata = static_cast<uint8_t*> (av_mallocz (configuration.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (ffmpeg.context->extradata == nullptr)
        return kE_OUTOFMEMORY;
    std::memcpy (ffmpeg.context->extradata, configuration.data(), configuration.size());
    ffmpeg.context->extradata_size = (int) configuration.size();
    ffmpeg.context->thread_count = 1;

    if (avcodec_open2 (ffmpeg.context, codec, nullptr) < 0)
    {
        // Freeing also nulls the context, so a later setInputType can try again.
        avcodec_free_context (&ffmpeg.context);
        return kMF_E_INVALIDMEDIATYPE;
    }
    return kS_OK;
}

int32_t FfmpegAacDecoder::getOutputAvailableType (uint32_t index, AudioMediaType& type)
{
    if (ffmpeg.context == nullptr)
        return kMF_E_TRANSFORM_TYPE_NOT_SET;
    // Index 0 offers float and index 1 offers 16-bit PCM, both at the input's rate; any higher
    // index ends the list.
    if (index == 0)
        type = pcmType (AudioSubtype::ieeeFloat, 32, inputType.samplesPerSecond);
    else if (index == 1)
        type = pcmType (AudioSubtype::pcm, 16, inputType.samplesPerSecond);
    else
        return kMF_E_NO_MORE_TYPES;
    return kS_OK;
}

int32_t FfmpegAacDecoder::setOutputType (const AudioMediaType& type)
{
    if (ffmpeg.context == nullptr)
        return kMF_E_TRANSFORM_TYPE_NOT_SET;

    const bool isFloat = type.subtype == AudioSubtype::ieeeFloat && type.bitsPerSample == 32;
    const bool isPcm16 = type.subtype == AudioSubtype::pcm && type.bitsPerSample == 16;
    if (! (isFloat || isPcm16) || type.channels != 2 || type.samplesPerSecond != inputType.samplesPerSecond)
        return kMF_E_INVALIDMEDIATYPE;

    outputType = pcmType (type.subtype, type.bitsPerSample, type.samplesPerSecond);
    return kS_OK;
}

int32_t FfmpegAacDecoder::getOutputCurrentType (AudioMediaType& type)
{
    if (outputType.subtype == AudioSubtype::unknown)
        return kMF_E_TRANSFORM_TYPE_NOT_SET;
    type = outputType;
    return kS_OK;
}

int32_t FfmpegAacDecoder::getOutputStreamInfo (OutputStreamInfo& info)
{
    // Asks for room for one AAC frame of 1024 sample frames in bytesPerFrame units, holding the
    // frame size to at least 1.
    info = { 0, frameSamples * std::max (bytesPerFrame(), 1u) };
    return kS_OK;
}

int32_t FfmpegAacDecoder::processMessage (TransformMessage)
{
    return outputType.subtype != AudioSubtype::unknown ? kS_OK : kMF_E_TRANSFORM_TYPE_NOT_SET;
}

int32_t FfmpegAacDecoder::processInput (const MediaSample& sample)
{
    if (outputType.subtype == AudioSubtype::unknown)
        return kMF_E_TRANSFORM_TYPE_NOT_SET;
    // A new packet is taken only after processOutput has drained everything decoded from the last
    // one, so undelivered audio is never overwritten.
    if (pendingRead < pending.size())
        return kMF_E_NOTACCEPTING;

    pending.clear();
    pendingRead = 0;

    // No more than the sample's capacity is copied, even if its current length claims more.
    const std::size_t length = std::min (sample.currentLength, sample.maxLength);
    if (av_new_packet (ffmpeg.packet, (int) length) < 0)
        return kE_OUTOFMEMORY;
    std::memcpy (ffmpeg.packet->data, sample.data(), length);

    const int result = avcodec_send_packet (ffmpeg.context, ffmpeg.packet);
    av_packet_unref (ffmpeg.packet);
    if (result < 0)
        return kE_FAIL;
    return collectFrames();
}

int32_t FfmpegAacDecoder::collectFrames()
{
    for (;;)
    {
        const int result = avcodec_receive_frame (ffmpeg.context, ffmpeg.frame);
        // EAGAIN means the decoder needs another packet, so every frame from this packet has been
        // collected.
        if (result == AVERROR (EAGAIN))
            return kS_OK;
        if (result < 0)
            return kE_FAIL;
        appendFrame();
        av_frame_unref (ffmpeg.frame);
    }
}

void FfmpegAacDecoder::appendFrame()
{
    // The native decoder gives planar floats.
    const auto* left = reinterpret_cast<const float*> (ffmpeg.frame->data[0]);
    // A mono frame is written to both channels.
    const auto* right = reinterpret_cast<const float*> (ffmpeg.frame->ch_layout.nb_channels > 1 ? ffmpeg.frame->data[1] : ffmpeg.frame->data[0]);
    const bool isFloat = outputType.subtype == AudioSubtype::ieeeFloat;

    pending.reserve (pending.size() + (std::size_t) ffmpeg.frame->nb_samples * bytesPerFrame());
    for (int i = 0; i < ffmpeg.frame->nb_samples; ++i)
    {
        for (const float value : { left[i], right[i] })
        {
            if (isFloat)
                appendValue (pending, value);
            else
                appendValue (pending, pcm16FromFloat (value));
        }
    }
}

int32_t FfmpegAacDecoder::processOutput (std::unique_ptr<MediaSample>& sample)
{
    if (sample == nullptr)
        return kE_INVALIDARG;
    if (pendingRead == pending.size())
        return kMF_E_TRANSFORM_NEED_MORE_INPUT;

    // Room is rounded down to whole frames: with 4-byte frames, a 1002-byte sample takes 1000
    // bytes.
    const std::size_t room = sample->maxLength - sample->maxLength % bytesPerFrame();
    if (room == 0)
        return kMF_E_BUFFERTOOSMALL;

    const std::size_t length = std::min (room, pending.size() - pendingRead);
    std::memcpy (sample->data(), pending.data() + pendingRead, length);
    pendingRead += length;

    const int64_t frames = (int64_t) (length / bytesPerFrame());
    sample->currentLength = length;
    // Times count from the first frame given out: at 48 kHz, 48000 frames already out put this
    // sample one second's ticks in.
    sample->time = framesOut * MediaSample::ticksPerSecond / outputType.samplesPerSecond;
    sample->duration = frames * MediaSample::ticksPerSecond / outputType.samplesPerSecond;
    framesOut += frames;
    return kS_OK;
}
} // namespace platform
