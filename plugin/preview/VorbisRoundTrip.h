/*
 * Declares the Vorbis round trip, which keeps its libvorbis encoder and decoder state side by side
 * as public fields.
 */
#pragma once

#include "plugin/preview/RoundTrip.h"

#include <vorbis/codec.h>

// Vorbis packets handed straight from the encoder to the decoder, no Ogg pages.
struct Vorbis : RoundTrip
{
    explicit Vorbis (int bitrate);
    ~Vorbis() override;

    void process (const float* in, int frames, std::vector<float>& out) override;

    vorbis_info encInfo {};
    vorbis_info decInfo {};
    vorbis_comment encComment {};
    vorbis_comment decComment {};
    vorbis_dsp_state encDsp {};
    vorbis_dsp_state decDsp {};
    vorbis_block encBlock {};
    vorbis_block decBlock {};
    // Each flag is set right after its init call succeeds, which tells clear which dsp and block
    // states exist and must be freed.
    bool encDspReady = false;
    bool decDspReady = false;
    bool encBlockReady = false;
    bool decBlockReady = false;

private:
    void initialise (int bitrate);
    void clear();
    void decodePacket (ogg_packet& packet, std::vector<float>& out);
};
