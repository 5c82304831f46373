/*
 * Feeds audio through a libvorbis encoder and decoder held in one object. The constructor builds
 * both sides and hands the encoder's three header packets to the decoder. process encodes a block
 * and decodes each packet as soon as it comes out. clear releases whatever was set up, and the
 * readiness flags record which init calls succeeded so that only those are undone.
 */
#include "plugin/preview/VorbisRoundTrip.h"

#include <vorbis/vorbisenc.h>

namespace
{
// Any nonzero libvorbis return becomes kE_FAIL, and the library's own code is not kept.
void throwUnlessZero (int result)
{
    if (result != 0)
        throwHresult (platform::kE_FAIL);
}
} // namespace

Vorbis::Vorbis (int bitrate)
{
    // The info and comment structs are set up before anything can throw, so clear can release them
    // on every failure path without checking.
    vorbis_info_init (&encInfo);
    vorbis_info_init (&decInfo);
    vorbis_comment_init (&encComment);
    vorbis_comment_init (&decComment);

    try
    {
        initialise (bitrate);
    }
    catch (...)
    {
        // A constructor that throws never runs the destructor, so the partial state is released
        // here before the exception is rethrown.
        clear();
        throw;
    }
}

void Vorbis::initialise (int bitrate)
{
    // Managed mode: a nominal bitrate with no minimum or maximum.
    throwUnlessZero (vorbis_encode_init (&encInfo, 2, 48000, -1, bitrate, -1));

    throwUnlessZero (vorbis_analysis_init (&encDsp, &encInfo));
    encDspReady = true;
    throwUnlessZero (vorbis_block_init (&encDsp, &encBlock));
    encBlockReady = true;

    ogg_packet identification {}, comment {}, codebooks {};
    // The decoder must take the identification, comment and codebook headers, in that order,
    // before vorbis_synthesis_init can build its state.
    throwUnlessZero (vorbis_analysis_headerout (&encDsp, &encComment, &identification, &comment, &codebooks));
    for (auto* header : { &identification, &comment, &codebooks })
        throwUnlessZero (vorbis_synthesis_headerin (&decInfo, &decComment, header));

    throwUnlessZero (vorbis_synthesis_init (&decDsp, &decInfo));
    decDspReady = true;
    throwUnlessZero (vorbis_block_init (&decDsp, &decBlock));
    decBlockReady = true;
}

Vorbis::~Vorbis()
{
    clear();
}

void Vorbis::clear()
{
    if (encBlockReady)
        vorbis_block_clear (&encBlock);
    if (decBlockReady)
        vorbis_block_clear (&decBlock);
    if (encDspReady)
        vorbis_dsp_clear (&encDsp);
    if (decDspReady)
        vorbis_dsp_clear (&decDsp);
    encBlockReady = decBlockReady = encDspReady = decDspReady = false;

    vorbis_comment_clear (&encComment);
    vorbis_comment_clear (&decComment);
    vorbis_info_clear (&encInfo);
    vorbis_info_clear (&decInfo);
}

void Vorbis::process (const float* in, int frames, std::vector<float>& out)
{
    // Requests room for `frames` samples per channel. The loop below de-interleaves the input:
    // frame 3, for example, takes in[6] for the left channel and in[7] for the right.
    float** buffer = vorbis_analysis_buffer (&encDsp, frames);
    if (buffer == nullptr)
        throwHresult (platform::kE_OUTOFMEMORY);

    for (int i = 0; i < frames; ++i)
    {
        buffer[0][i] = in[i * 2];
        buffer[1][i] = in[i * 2 + 1];
    }

    throwUnlessZero (vorbis_analysis_wrote (&encDsp, frames));

    // Each finished block is analysed and passed to bitrate management, which may release zero or
    // more packets. Each packet is decoded at once, so `out` can receive more or fewer frames than
    // this call fed in.
    while (vorbis_analysis_blockout (&encDsp, &encBlock) == 1)
    {
        throwUnlessZero (vorbis_analysis (&encBlock, nullptr));
        throwUnlessZero (vorbis_bitrate_addblock (&encBlock));

        ogg_packet packet {};
        while (vorbis_bitrate_flushpacket (&encDsp, &packet) == 1)
            decodePacket (packet, out);
    }
}

void Vorbis::decodePacket (ogg_packet& packet, std::vector<float>& out)
{
    throwUnlessZero (vorbis_synthesis (&decBlock, &packet));
    throwUnlessZero (vorbis_synthesis_blockin (&decDsp, &decBlock));

    float** pcm = nullptr;
    int available = 0;
    // Drains every frame the decoder holds, appending it as left then right. It then marks those
    // frames read, so the next pcmout call returns only new ones.
    while ((available = vorbis_synthesis_pcmout (&decDsp, &pcm)) > 0)
    {
        for (int i = 0; i < available; ++i)
        {
            out.push_back (pcm[0][i]);
            out.push_back (pcm[1][i]);
        }
        vorbis_synthesis_read (&decDsp, available);
    }
}
