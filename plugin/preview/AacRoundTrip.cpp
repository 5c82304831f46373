/*
 * Passes float stereo audio through an AAC encoder and straight back through a decoder, so the
 * output carries AAC coding. The constructor sets 48 kHz 16-bit stereo PCM in and raw AAC out on
 * the encoder, gives the decoder the encoder's actual output type, picks a decoder output type and
 * starts both. Each process call converts the input to 16-bit PCM and feeds the encoder. Every
 * packet drained from the encoder goes at once to the decoder, and the decoder's output is
 * appended to `out` in whatever amount it yields.
 */
#include "plugin/preview/AacRoundTrip.h"

#include <algorithm>
#include <cstring>

using namespace platform;

namespace
{
constexpr uint32_t aacRate = 48000;
// A transform that has not asked for more input within 128 rounds is treated as an error instead
// of looping forever.
constexpr int maxDrainRounds = 128;
// Buffers offered to a transform that does not provide its own are at least 64 KiB, even when it
// reports a smaller size.
constexpr uint32_t minimumOfferedBytes = 65536;
constexpr int64_t ticksPerSecond = 10000000;

// Runs output rounds until the transform needs more input, handing each
// output sample to `onSample`; `onStreamChange` answers a format change.
template <typename OnSample, typename OnStreamChange>
void drainTransform (AacTransform& transform, OnSample&& onSample, OnStreamChange&& onStreamChange)
{
    for (int round = 0;; ++round)
    {
        if (round == maxDrainRounds)
            throwHresult (kE_UNEXPECTED);

        OutputStreamInfo info;
        throwIfFailed (transform.getOutputStreamInfo (info));

        std::unique_ptr<MediaSample> sample;
        // A buffer is made only when the transform does not provide samples. Otherwise a null
        // sample goes in for the transform to fill, and a null after success is an error.
        if ((info.flags & kMFT_OUTPUT_STREAM_PROVIDES_SAMPLES) == 0)
            sample = makeMediaSample (nullptr, std::max (info.size, minimumOfferedBytes), 0, 1024);

        const int32_t hr = transform.processOutput (sample);
        if (hr == kMF_E_TRANSFORM_NEED_MORE_INPUT)
            return;
        if (hr == kMF_E_TRANSFORM_STREAM_CHANGE)
        {
            onStreamChange();
            continue;
        }
        throwIfFailed (hr);
        if (sample == nullptr)
            throwHresult (kE_UNEXPECTED);
        onSample (*sample);
    }
}

// Input, with one retry after collecting pending output.
template <typename Drain>
void processInputWithRetry (AacTransform& transform, const MediaSample& sample, Drain&& drain)
{
    int32_t hr = transform.processInput (sample);
    if (hr == kMF_E_NOTACCEPTING)
    {
        drain();
        hr = transform.processInput (sample);
    }
    throwIfFailed (hr);
}
} // namespace

std::unique_ptr<MediaSample> makeMediaSample (const void* data, std::size_t length, int64_t startFrame, int64_t frames)
{
    auto sample = std::make_unique<MediaSample> (length);
    if (data != nullptr)
        std::memcpy (sample->data(), data, length);
    sample->currentLength = data != nullptr ? length : 0;
    // Times are 100 ns ticks worked out from frame counts at 48 kHz. For example, 1024 frames
    // starting at frame 48000 give time 10,000,000 and duration 213,333; a duration is never below
    // 1.
    sample->time = startFrame * ticksPerSecond / aacRate;
    sample->duration = std::max<int64_t> (1, frames * ticksPerSecond / aacRate);
    return sample;
}

AAC::AAC (int bitrate, AacTransforms& transforms)
{
    throwIfFailed (transforms.createEncoder (encoder));
    throwIfFailed (transforms.createDecoder (decoder));

    auto input = stereoAudioType (AudioSubtype::pcm, 16, aacRate);
    input.blockAlignment = 4;
    // 4 bytes per stereo 16-bit frame at 48000 frames per second gives 192000 bytes per second.
    input.avgBytesPerSecond = 192000;

    auto output = stereoAudioType (AudioSubtype::aac, 16, aacRate);
    // `bitrate` is in bits per second, so 128000 gives 16000 bytes per second.
    output.avgBytesPerSecond = (uint32_t) (bitrate / 8);
    output.aacPayloadType = 0;               // raw AAC, no ADTS headers
    output.aacProfileLevelIndication = 0x29; // AAC profile, level 2

    throwIfFailed (encoder->setInputType (input));
    throwIfFailed (encoder->setOutputType (output));

    AudioMediaType encoded;
    // The decoder's input type is the type the encoder actually settled on, not the one requested.
    throwIfFailed (encoder->getOutputCurrentType (encoded));
    throwIfFailed (decoder->setInputType (encoded));

    selectDecoderOutputType();

    for (auto* transform : { encoder.get(), decoder.get() })
    {
        throwIfFailed (transform->processMessage (TransformMessage::beginStreaming));
        throwIfFailed (transform->processMessage (TransformMessage::startOfStream));
    }
}

AAC::~AAC()
{
    decoder.reset();
    encoder.reset();
}

// Float output first, 16-bit PCM second: the first 2-channel 48 kHz type of
// the wanted kind.
void AAC::selectDecoderOutputType()
{
    if (! trySelectDecoderOutputType (AudioSubtype::ieeeFloat, 32) && ! trySelectDecoderOutputType (AudioSubtype::pcm, 16))
        throwHresult (kMF_E_INVALIDMEDIATYPE);
}

bool AAC::trySelectDecoderOutputType (AudioSubtype subtype, uint32_t bits)
{
    // Looks at no more than 64 advertised types; the first failed query ends the list and counts
    // as not found.
    for (uint32_t index = 0; index < 64; ++index)
    {
        AudioMediaType type;
        if (! succeeded (decoder->getOutputAvailableType (index, type)))
            return false;

        if (type.channels == 2 && type.samplesPerSecond == aacRate && type.subtype == subtype && type.bitsPerSample == bits)
        {
            throwIfFailed (decoder->setOutputType (type));
            decoderOutputIsFloat = subtype == AudioSubtype::ieeeFloat;
            return true;
        }
    }
    return false;
}

void AAC::process (const float* in, int frames, std::vector<float>& out)
{
    std::vector<int16_t> pcm ((std::size_t) frames * 2);
    // Reads frames * 2 interleaved floats from `in`.
    std::transform (in, in + pcm.size(), pcm.begin(), pcm16FromFloat);

    const auto sample = makeMediaSample (pcm.data(), pcm.size() * sizeof (int16_t), framesSubmitted, frames);
    // framesSubmitted keeps the input timestamps continuous across calls.
    framesSubmitted += frames;

    // The encoder is drained again after its input is accepted, so each packet it can produce now
    // reaches the decoder within this call.
    processInputWithRetry (*encoder, *sample, [&] { drainEncoder (out); });
    drainEncoder (out);
}

void AAC::drainEncoder (std::vector<float>& out)
{
    drainTransform (
        *encoder,
        [&] (const MediaSample& packet) { feedDecoder (packet, out); },
        [] { throwHresult (kMF_E_TRANSFORM_STREAM_CHANGE); });
}

void AAC::feedDecoder (const MediaSample& packet, std::vector<float>& out)
{
    processInputWithRetry (*decoder, packet, [&] { drainDecoder (out); });
    drainDecoder (out);
}

void AAC::drainDecoder (std::vector<float>& out)
{
    drainTransform (
        *decoder,
        [&] (const MediaSample& sample) { appendDecoded (sample, out); },
        [this] { selectDecoderOutputType(); });
}

void AAC::appendDecoded (const MediaSample& sample, std::vector<float>& out) const
{
    // The bytes read are capped at the buffer size, and a trailing partial value is dropped.
    const std::size_t length = std::min (sample.currentLength, sample.maxLength);

    if (decoderOutputIsFloat)
    {
        const std::size_t count = length / sizeof (float);
        const std::size_t start = out.size();
        out.resize (start + count);
        std::memcpy (out.data() + start, sample.data(), count * sizeof (float));
        return;
    }

    const std::size_t count = length / sizeof (int16_t);
    for (std::size_t i = 0; i < count; ++i)
    {
        int16_t value;
        std::memcpy (&value, sample.data() + i * sizeof (int16_t), sizeof (value));
        // 16-bit values are scaled by 1/32768, so -32768 maps to -1.0 and 32767 to just under 1.0.
        out.push_back ((float) value * (1.0f / 32768.0f));
    }
}
