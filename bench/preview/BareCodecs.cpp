/*
 * Wraps Opus, Vorbis and AAC (through libavcodec) behind BareCodec so that each call encodes
 * interleaved 48 kHz stereo and decodes the result at once. makeBareCodec picks the codec by
 * number. Opus and AAC collect input in pending until a whole codec frame is there (960 or 1024
 * frames), code whole frames only and keep the remainder for the next call. Vorbis copies
 * everything into its own analysis buffer. Each process returns the frames decoded during that
 * call, which can be zero while a codec fills a frame or its delay. Encoder and decoder state
 * carries over from call to call.
 */
#include "BareCodecs.h"

#include <opus.h>
#include <stdexcept>
#include <vorbis/vorbisenc.h>

// The FFmpeg headers are plain C, so C linkage is declared here.
extern "C"
{
#include <libavcodec/avcodec.h>
}

namespace
{
struct BareOpus : BareCodec
{
    explicit BareOpus (int bitrate)
    {
        int error = 0;
        encoder = opus_encoder_create (48000, 2, OPUS_APPLICATION_AUDIO, &error);
        decoder = opus_decoder_create (48000, 2, &error);
        // Opus takes the bitrate in bits per second.
        opus_encoder_ctl (encoder, OPUS_SET_BITRATE (bitrate));
        opus_encoder_ctl (encoder, OPUS_SET_COMPLEXITY (5));
    }

    ~BareOpus() override
    {
        opus_encoder_destroy (encoder);
        opus_decoder_destroy (decoder);
    }

    int process (const float* in, int frames) override
    {
        pending.insert (pending.end(), in, in + frames * 2);
        int decoded = 0;
        std::size_t used = 0;
        // 1920 floats are 960 stereo frames, 20 ms at 48 kHz. A 1024-frame call adds 2048 floats,
        // so one chunk is coded and 128 floats wait for the next call.
        for (; pending.size() - used >= 1920; used += 1920)
        {
            const int bytes = opus_encode_float (encoder, pending.data() + used, 960, packet, sizeof (packet));
            // The output buffer holds exactly one 960-frame stereo decode, and the count adds
            // frames per channel.
            decoded += opus_decode_float (decoder, packet, bytes, output, 960, 0);
        }
        // The consumed prefix is erased once, after the loop, not once per chunk.
        pending.erase (pending.begin(), pending.begin() + (std::ptrdiff_t) used);
        return decoded;
    }

    OpusEncoder* encoder;
    OpusDecoder* decoder;
    std::vector<float> pending;
    unsigned char packet[4000];
    float output[1920];
};

struct BareVorbis : BareCodec
{
    explicit BareVorbis (int bitrate)
    {
        vorbis_info_init (&encInfo);
        vorbis_info_init (&decInfo);
        vorbis_comment_init (&encComment);
        vorbis_comment_init (&decComment);
        // Only the nominal bitrate is given, and -1 leaves the maximum and minimum unset.
        vorbis_encode_init (&encInfo, 2, 48000, -1, bitrate, -1);
        vorbis_analysis_init (&encDsp, &encInfo);
        vorbis_block_init (&encDsp, &encBlock);
        ogg_packet headers[3];
        // The decoder needs all three header packets before vorbis_synthesis_init can set it up,
        // so they are handed over here in order.
        vorbis_analysis_headerout (&encDsp, &encComment, &headers[0], &headers[1], &headers[2]);
        for (auto& header : headers)
            vorbis_synthesis_headerin (&decInfo, &decComment, &header);
        vorbis_synthesis_init (&decDsp, &decInfo);
        vorbis_block_init (&decDsp, &decBlock);
    }

    ~BareVorbis() override
    {
        vorbis_block_clear (&encBlock);
        vorbis_block_clear (&decBlock);
        vorbis_dsp_clear (&encDsp);
        vorbis_dsp_clear (&decDsp);
        vorbis_comment_clear (&encComment);
        vorbis_comment_clear (&decComment);
        vorbis_info_clear (&encInfo);
        vorbis_info_clear (&decInfo);
    }

    int process (const float* in, int frames) override
    {
        // Vorbis takes planar input, so the interleaved pairs are split into its two channel
        // arrays.
        float** buffer = vorbis_analysis_buffer (&encDsp, frames);
        for (int i = 0; i < frames; ++i)
        {
            buffer[0][i] = in[i * 2];
            buffer[1][i] = in[i * 2 + 1];
        }
        vorbis_analysis_wrote (&encDsp, frames);

        int decoded = 0;
        ogg_packet packet;
        // Each block that is ready goes through analysis and bitrate management, and every packet
        // that comes out is decoded straight away.
        while (vorbis_analysis_blockout (&encDsp, &encBlock) == 1)
        {
            vorbis_analysis (&encBlock, nullptr);
            vorbis_bitrate_addblock (&encBlock);
            while (vorbis_bitrate_flushpacket (&encDsp, &packet) == 1)
            {
                vorbis_synthesis (&decBlock, &packet);
                vorbis_synthesis_blockin (&decDsp, &decBlock);
                float** pcm;
                int available;
                // pcmout gives the frames per channel ready to read, and read marks them taken so
                // the next pcmout moves on.
                while ((available = vorbis_synthesis_pcmout (&decDsp, &pcm)) > 0)
                {
                    decoded += available;
                    vorbis_synthesis_read (&decDsp, available);
                }
            }
        }
        return decoded;
    }

    vorbis_info encInfo, decInfo;
    vorbis_comment encComment, decComment;
    vorbis_dsp_state encDsp, decDsp;
    vorbis_block encBlock, decBlock;
};

struct BareAac : BareCodec
{
    explicit BareAac (int bitrate)
    {
        // The encoder is opened by name, with one thread, planar float and 48 kHz stereo to match
        // the other wrappers.
        const AVCodec* encoderCodec = avcodec_find_encoder_by_name ("aac");
        encoder = avcodec_alloc_context3 (encoderCodec);
        encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
        encoder->sample_rate = 48000;
        av_channel_layout_default (&encoder->ch_layout, 2);
        encoder->bit_rate = bitrate;
        encoder->time_base = { 1, 48000 };
        encoder->thread_count = 1;
        // With a global header the codec configuration goes into extradata, which the decoder
        // below has to receive.
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2 (encoder, encoderCodec, nullptr) < 0)
            throw std::runtime_error ("aac encoder");

        const AVCodec* decoderCodec = avcodec_find_decoder_by_name ("aac");
        decoder = avcodec_alloc_context3 (decoderCodec);
        // FFmpeg expects padding after extradata, and av_mallocz allocates it zeroed.
        decoder->extradata = static_cast<uint8_t*> (av_mallocz ((std::size_t) encoder->extradata_size + AV_INPUT_BUFFER_PADDING_SIZE));
        std::copy (encoder->extradata, encoder->extradata + encoder->extradata_size, decoder->extradata);
        decoder->extradata_size = encoder->extradata_size;
        decoder->thread_count = 1;
        if (avcodec_open2 (decoder, decoderCodec, nullptr) < 0)
            throw std::runtime_error ("aac decoder");

        frame = av_frame_alloc();
        // 1024 frames per channel is one AAC frame, and av_frame_get_buffer allocates planes of
        // that size.
        frame->nb_samples = 1024;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = 48000;
        av_channel_layout_copy (&frame->ch_layout, &encoder->ch_layout);
        av_frame_get_buffer (frame, 0);
        decodedFrame = av_frame_alloc();
        packet = av_packet_alloc();
    }

    ~BareAac() override
    {
        av_packet_free (&packet);
        av_frame_free (&decodedFrame);
        av_frame_free (&frame);
        avcodec_free_context (&decoder);
        avcodec_free_context (&encoder);
    }

    int process (const float* in, int frames) override
    {
        pending.insert (pending.end(), in, in + frames * 2);
        int decoded = 0;
        std::size_t used = 0;
        // 2048 floats are 1024 interleaved stereo frames, one AAC frame.
        for (; pending.size() - used >= 2048; used += 2048)
        {
            // The encoder may still hold a reference to the frame's buffers, so they are made
            // writable before being overwritten.
            av_frame_make_writable (frame);
            auto* left = reinterpret_cast<float*> (frame->data[0]);
            auto* right = reinterpret_cast<float*> (frame->data[1]);
            for (int i = 0; i < 1024; ++i)
            {
                left[i] = pending[used + (std::size_t) i * 2];
                right[i] = pending[used + (std::size_t) i * 2 + 1];
            }
            // With time base 1/48000, pts counts samples and rises by 1024 per frame.
            frame->pts = pts;
            pts += 1024;
            avcodec_send_frame (encoder, frame);
            // The encoder holds frames back at the start, so early calls can return no packet and
            // decode nothing.
            while (avcodec_receive_packet (encoder, packet) == 0)
            {
                avcodec_send_packet (decoder, packet);
                // The packet is unreferenced after sending so it can be reused on the next
                // receive.
                av_packet_unref (packet);
                while (avcodec_receive_frame (decoder, decodedFrame) == 0)
                {
                    // nb_samples counts frames per channel.
                    decoded += decodedFrame->nb_samples;
                    av_frame_unref (decodedFrame);
                }
            }
        }
        pending.erase (pending.begin(), pending.begin() + (std::ptrdiff_t) used);
        return decoded;
    }

    AVCodecContext* encoder;
    AVCodecContext* decoder;
    AVFrame* frame;
    AVFrame* decodedFrame;
    AVPacket* packet;
    std::vector<float> pending;
    int64_t pts = 0;
};
} // namespace

// 0 selects AAC and 3 selects Opus. Any other number gives Vorbis.
std::unique_ptr<BareCodec> makeBareCodec (int codecType, int bitrate)
{
    switch (codecType)
    {
        case 0: return std::make_unique<BareAac> (bitrate);
        case 3: return std::make_unique<BareOpus> (bitrate);
        default: return std::make_unique<BareVorbis> (bitrate);
    }
}
