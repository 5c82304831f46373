/*
 * Turns 16-bit stereo PCM at 44.1 or 48 kHz into raw AAC-LC packets with FFmpeg's built-in
 * encoder. setInputType must come first, and setOutputType then opens the codec, after which
 * neither type can change. processInput converts the bytes to interleaved floats in pending, and
 * encodeWholeChunks cuts them into planar 1024-frame frames for the encoder. collectPackets
 * gathers every packet the encoder then has ready, and processOutput hands them out one per call.
 * New input is refused until every packet from the last call has been taken.
 */
#include "platform/linux/ffmpeg/FfmpegAacEncoder.h"

#include <algorithm>
#include <cstring>

namespace platform
{
namespace
{
constexpr int chunkFrames = 1024;
constexpr uint32_t maxPacketBytes = 768 * 2; // 6144 bits per channel

// The bitrates the Windows encoder takes, as bytes per second.
bool isAllowedByteRate (uint32_t bytesPerSecond)
{
    return bytesPerSecond == 12000 || bytesPerSecond == 16000 || bytesPerSecond == 20000 || bytesPerSecond == 24000;
}

bool isAllowedRate (uint32_t samplesPerSecond)
{
    return samplesPerSecond == 44100 || samplesPerSecond == 48000;
}
} // namespace

int32_t FfmpegAacEncoder::setInputType (const AudioMediaType& type)
{
    if (ffmpeg.context != nullptr)
        return kMF_E_INVALIDMEDIATYPE;
    if (type.subtype != AudioSubtype::pcm || type.channels != 2 || type.bitsPerSample != 16 || ! isAllowedRate (type.samplesPerSecond))
        return kMF_E_INVALIDMEDIATYPE;
    // Zero is taken as unset; 4 is the size of one frame, two channels of two bytes.
    if (type.blockAlignment != 0 && type.blockAlignment != 4)
        return kMF_E_INVALIDMEDIATYPE;

    inputType = type;
    return kS_OK;
}

int32_t FfmpegAacEncoder::setOutputType (const AudioMediaType& type)
{
    // An input type whose subtype is still unknown counts as not set, and the output's channels
    // and rate are checked against it.
    if (inputType.subtype == AudioSubtype::unknown)
        return kMF_E_TRANSFORM_TYPE_NOT_SET;
    if (ffmpeg.context != nullptr)
        return kMF_E_INVALIDMEDIATYPE;
    if (type.subtype != AudioSubtype::aac || type.channels != inputType.channels || type.samplesPerSecond != inputType.samplesPerSecond
        || type.bitsPerSample != 16 || type.aacPayloadType != 0 || ! isAllowedByteRate (type.avgBytesPerSecond))
        return kMF_E_INVALIDMEDIATYPE;

    // Bytes become bits per second, so 16000 bytes per second opens the encoder at 128000 bit/s.
    const int32_t hr = openCodec (type.avgBytesPerSecond * 8);
    if (! succeeded (hr))
        return hr;

    outputType = type;
    // With the global header flag the encoder leaves its configuration in extradata, and this
    // copies it into the output type for a decoder to use.
    outputType.userData.assign (ffmpeg.context->extradata, ffmpeg.context->extradata + ffmpeg.context->extradata_size);
    return kS_OK;
}

int32_t FfmpegAacEncoder::openCodec (uint32_t bitrate)
{
    const AVCodec* codec = avcodec_find_encoder_by_name ("aac");
    if (const int32_t hr = ffmpeg.allocate (codec); ! succeeded (hr))
        return hr;

    // The encoder takes planar floats, which is why encodeWholeChunks splits left and right into
    // data[0] and data[1].
    ffmpeg.context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ffmpeg.context->sample_rate = (int) inputType.samplesPerSecond;
    av_channel_layout_default (&ffmpeg.context->ch_layout, 2);
    ffmpeg.context->bit_rate = bitrate;
    ffmpeg.context->profile = FF_PROFILE_AAC_LOW;
    // A time base of one sample makes each pts a frame count, which processOutput turns into
    // ticks.
    ffmpeg.context->time_base = { 1, ffmpeg.context->sample_rate };
    ffmpeg.context->thread_count = 1;
    ffmpeg.context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER; // the decoder configuration goes into the type

    // On failure the context is freed, so a null context keeps meaning no open encoder and the
    // other methods keep reporting no type.
    if (avcodec_open2 (ffmpeg.context, codec, nullptr) < 0 || ffmpeg.context->extradata_size <= 0)
    {
        avcodec_free_context (&ffmpeg.context);
        return kE_FAIL;
    }

    // One frame with room for 1024 samples per channel is allocated here and reused for every
    // chunk.
    ffmpeg.frame->nb_samples = chunkFrames;
    ffmpeg.frame->format = AV_SAMPLE_FMT_FLTP;
    ffmpeg.frame->sample_rate = ffmpeg.context->sample_rate;
    if (av_channel_layout_copy (&ffmpeg.frame->ch_layout, &ffmpeg.context->ch_layout) < 0 || av_frame_get_buffer (ffmpeg.frame, 0) < 0)
    {
        avcodec_free_context (&ffmpeg.context);
        return kE_OUTOFMEMORY;
    }
    return kS_OK;
}

int32_t FfmpegAacEncoder::getOutputCurrentType (AudioMediaType& type)
{
    if (ffmpeg.context == nullptr)
        return kMF_E_TRANSFORM_TYPE_NOT_SET;
    type = outputType;
    return kS_OK;
}

int32_t FfmpegAacEncoder::getOutputAvailableType (uint32_t, AudioMediaType&)
{
    return kMF_E_NO_MORE_TYPES;
}

int32_t FfmpegAacEncoder::getOutputStreamInfo (OutputStreamInfo& info)
{
    info = { 0, maxPacketBytes };
    return kS_OK;
}

int32_t FfmpegAacEncoder::processMessage (TransformMessage)
{
    // Every message is answered with success once the codec is open, and none of them changes any
    // state.
    return ffmpeg.context != nullptr ? kS_OK : kMF_E_TRANSFORM_TYPE_NOT_SET;
}

int32_t FfmpegAacEncoder::processInput (const MediaSample& sample)
{
    if (ffmpeg.context == nullptr)
        return kMF_E_TRANSFORM_TYPE_NOT_SET;
    // This call clears the packet list, so it waits until the caller has taken every packet the
    // previous input produced.
    if (nextPacket < packets.size())
        return kMF_E_NOTACCEPTING;

    const std::size_t length = std::min (sample.currentLength, sample.maxLength);
    const std::size_t samples = length / sizeof (int16_t);
    const std::size_t start = pending.size();
    // Only whole stereo frames are taken: 10 bytes are 5 samples, and 4 of them are appended.
    pending.resize (start + samples - samples % 2);
    for (std::size_t i = start; i < pending.size(); ++i)
    {
        int16_t value;
        std::memcpy (&value, sample.data() + (i - start) * sizeof (int16_t), sizeof (value));
        // Dividing by 32768 maps -32768..32767 onto [-1, 1).
        pending[i] = (float) value * (1.0f / 32768.0f);
    }

    packets.clear();
    nextPacket = 0;
    return encodeWholeChunks();
}

int32_t FfmpegAacEncoder::encodeWholeChunks()
{
    std::size_t consumed = 0;
    // Each pass takes 2048 floats, one chunk of 1024 frames. With 3000 pending, one chunk is
    // encoded and 952 floats wait for the next call.
    while (pending.size() - consumed >= (std::size_t) chunkFrames * 2)
    {
        // The encoder may still hold a reference to the previous buffers; making the frame
        // writable keeps the reused frame from being overwritten under it.
        if (av_frame_make_writable (ffmpeg.frame) < 0)
            return kE_FAIL;

        auto* left = reinterpret_cast<float*> (ffmpeg.frame->data[0]);
        auto* right = reinterpret_cast<float*> (ffmpeg.frame->data[1]);
        for (int i = 0; i < chunkFrames; ++i)
        {
            left[i] = pending[consumed + (std::size_t) i * 2];
            right[i] = pending[consumed + (std::size_t) i * 2 + 1];
        }
        ffmpeg.frame->pts = framesEncoded;
        framesEncoded += chunkFrames;
        consumed += (std::size_t) chunkFrames * 2;

        if (avcodec_send_frame (ffmpeg.context, ffmpeg.frame) < 0)
            return kE_FAIL;
        // Draining after each frame collects whatever packets that frame made ready.
        if (const int32_t hr = collectPackets(); ! succeeded (hr))
            return hr;
    }

    pending.erase (pending.begin(), pending.begin() + (std::ptrdiff_t) consumed);
    return kS_OK;
}

int32_t FfmpegAacEncoder::collectPackets()
{
    for (;;)
    {
        const int result = avcodec_receive_packet (ffmpeg.context, ffmpeg.packet);
        // EAGAIN means the encoder wants more input, which ends the drain normally; early calls
        // may yield no packet at all.
        if (result == AVERROR (EAGAIN))
            return kS_OK;
        if (result < 0)
            return kE_FAIL;

        packets.push_back ({ std::vector<uint8_t> (ffmpeg.packet->data, ffmpeg.packet->data + ffmpeg.packet->size), ffmpeg.packet->pts });
        av_packet_unref (ffmpeg.packet);
    }
}

int32_t FfmpegAacEncoder::processOutput (std::unique_ptr<MediaSample>& sample)
{
    if (sample == nullptr)
        return kE_INVALIDARG;
    if (nextPacket == packets.size())
        return kMF_E_TRANSFORM_NEED_MORE_INPUT;

    const auto& next = packets[nextPacket];
    // The packet stays queued, so the caller can retry with a larger sample.
    if (next.bytes.size() > sample->maxLength)
        return kMF_E_BUFFERTOOSMALL;

    std::copy (next.bytes.begin(), next.bytes.end(), sample->data());
    sample->currentLength = next.bytes.size();
    // Multiplying before dividing keeps precision: firstFrame 48000 at 48000 Hz gives exactly
    // ticksPerSecond, one second.
    sample->time = next.firstFrame * MediaSample::ticksPerSecond / ffmpeg.context->sample_rate;
    sample->duration = chunkFrames * MediaSample::ticksPerSecond / ffmpeg.context->sample_rate;
    ++nextPacket;
    return kS_OK;
}
} // namespace platform
