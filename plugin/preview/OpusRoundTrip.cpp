/*
 * Adapts Opus to the round-trip interface at 48 kHz stereo. Input accumulates in pendingInput, and
 * each whole 960-frame frame is encoded and at once decoded, the decoded frames appended to out;
 * any failing encode or decode throws a failure result code.
 */
#include "plugin/preview/OpusRoundTrip.h"

namespace
{
constexpr int opusRate = 48000;
constexpr int opusFrame = 960;
constexpr int maxPacketBytes = 4000;
} // namespace

Opus::Opus (int bitrate)
{
    int status = 0;
    encoder = opus_encoder_create (opusRate, 2, OPUS_APPLICATION_AUDIO, &status);
    if (encoder == nullptr)
        throwHresult (platform::kE_FAIL);

    decoder = opus_decoder_create (opusRate, 2, &status);
    if (decoder == nullptr)
    {
        // A throwing constructor runs no destructor, so the encoder made above is freed here.
        opus_encoder_destroy (encoder);
        throwHresult (platform::kE_FAIL);
    }

    opus_encoder_ctl (encoder, OPUS_SET_BITRATE (bitrate));
    opus_encoder_ctl (encoder, OPUS_SET_COMPLEXITY (5));
}

Opus::~Opus()
{
    opus_encoder_destroy (encoder);
    opus_decoder_destroy (decoder);
}

void Opus::process (const float* in, int frames, std::vector<float>& out)
{
    pendingInput.insert (pendingInput.end(), in, in + (std::size_t) frames * 2);

    unsigned char packet[maxPacketBytes];
    float decodedFrame[opusFrame * 2];
    std::size_t consumed = 0;

    // With nothing pending, a 1024-frame call encodes one 960-frame frame and keeps 64 frames for
    // the next call.
    while (pendingInput.size() - consumed >= (std::size_t) opusFrame * 2)
    {
        const int bytes = opus_encode_float (encoder, pendingInput.data() + consumed, opusFrame, packet, maxPacketBytes);
        if (bytes < 0)
            throwHresult (platform::kE_FAIL);

        const int decodedFrames = opus_decode_float (decoder, packet, bytes, decodedFrame, opusFrame, 0);
        if (decodedFrames < 0)
            throwHresult (platform::kE_FAIL);

        out.insert (out.end(), decodedFrame, decodedFrame + decodedFrames * 2);
        consumed += (std::size_t) opusFrame * 2;
    }

    // Consumed input is erased once after the loop instead of frame by frame.
    pendingInput.erase (pendingInput.begin(), pendingInput.begin() + (std::ptrdiff_t) consumed);
}
