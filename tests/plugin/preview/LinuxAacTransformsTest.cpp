/*
 * Checks the FFmpeg-backed transforms from makeLinuxAacTransforms: which encoder bitrates are
 * accepted, that types must be set in order, which output types the decoder offers, that the
 * encoder refuses input while packets are pending, that a full encode and decode keeps the level,
 * and that closing the encoder leaves stderr and FFmpeg's global log level alone. StderrCapture
 * points file descriptor 2 at a temporary file for its lifetime, so text written by FFmpeg from C
 * code is caught as well. The last test depends on that capture.
 */
#include "TestSignals.h"

#include "plugin/preview/AacRoundTrip.h"
#include "plugin/preview/RoundTrip.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

extern "C"
{
#include <libavutil/log.h>
}

using namespace platform;

namespace
{
// Everything written to stderr while it lives.
class StderrCapture
{
public:
    // Stderr is flushed before the redirect so that text buffered earlier goes to the real stderr,
    // not into the capture; dup keeps the original descriptor so it can be put back.
    StderrCapture()
    {
        std::fflush (stderr);
        saved = ::dup (STDERR_FILENO);
        ::dup2 (::fileno (file), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }

    std::string text()
    {
        // Restoring first flushes what stderr still buffers into the file and stops further
        // writes, so the read sees everything and nothing more; rewind then reads from the file's
        // start.
        restore();
        std::string all;
        std::rewind (file);
        for (int c; (c = std::fgetc (file)) != EOF;)
            all += (char) c;
        return all;
    }

private:
    void restore()
    {
        // A negative saved descriptor means it has already been restored, so the destructor after
        // text() does nothing and the descriptor is not closed twice.
        if (saved < 0)
            return;
        std::fflush (stderr);
        ::dup2 (saved, STDERR_FILENO);
        ::close (saved);
        saved = -1;
    }

    std::FILE* file = std::tmpfile();
    int saved = -1;
};

// 16-bit stereo: 2 channels × 2 bytes gives a block alignment of 4, and 48000 frames × 4 bytes
// gives 192000 bytes per second.
AudioMediaType encoderInputType()
{
    auto type = stereoAudioType (AudioSubtype::pcm, 16, 48000);
    type.blockAlignment = 4;
    type.avgBytesPerSecond = 192000;
    return type;
}

// The bitrate is carried as bytes per second, so 128000 bit/s becomes 16000.
AudioMediaType encoderOutputType (uint32_t bitrate)
{
    auto type = stereoAudioType (AudioSubtype::aac, 16, 48000);
    type.avgBytesPerSecond = bitrate / 8;
    type.aacProfileLevelIndication = 0x29;
    return type;
}
} // namespace

// Only 96, 128, 160 and 192 kbit/s may pass; the other rates must be refused with
// kMF_E_INVALIDMEDIATYPE. Each bitrate gets a fresh encoder, so every refusal is judged on a newly
// typed encoder.
TEST (LinuxAacTransforms, OnlyTheWindowsBitratesAreAccepted)
{
    auto transforms = makeLinuxAacTransforms();
    for (uint32_t bitrate : { 64000u, 96000u, 112000u, 128000u, 160000u, 192000u, 256000u })
    {
        std::unique_ptr<AacTransform> encoder;
        ASSERT_EQ (transforms->createEncoder (encoder), kS_OK);
        ASSERT_EQ (encoder->setInputType (encoderInputType()), kS_OK);
        const bool allowed = bitrate == 96000 || bitrate == 128000 || bitrate == 160000 || bitrate == 192000;
        EXPECT_EQ (encoder->setOutputType (encoderOutputType (bitrate)), allowed ? kS_OK : kMF_E_INVALIDMEDIATYPE) << bitrate;
    }
}

// No input type is set here, so the encoder's output type, the decoder's available output types
// and any input must all answer kMF_E_TRANSFORM_TYPE_NOT_SET.
TEST (LinuxAacTransforms, TheOutputTypeNeedsTheInputTypeFirst)
{
    auto transforms = makeLinuxAacTransforms();
    std::unique_ptr<AacTransform> encoder, decoder;
    ASSERT_EQ (transforms->createEncoder (encoder), kS_OK);
    ASSERT_EQ (transforms->createDecoder (decoder), kS_OK);
    EXPECT_EQ (encoder->setOutputType (encoderOutputType (128000)), kMF_E_TRANSFORM_TYPE_NOT_SET);
    AudioMediaType type;
    EXPECT_EQ (decoder->getOutputAvailableType (0, type), kMF_E_TRANSFORM_TYPE_NOT_SET);
    EXPECT_EQ (encoder->processInput (MediaSample {}), kMF_E_TRANSFORM_TYPE_NOT_SET);
}

TEST (LinuxAacTransforms, TheDecoderOffersFloatThen16BitAtTheStreamRate)
{
    auto transforms = makeLinuxAacTransforms();
    std::unique_ptr<AacTransform> encoder, decoder;
    ASSERT_EQ (transforms->createEncoder (encoder), kS_OK);
    ASSERT_EQ (transforms->createDecoder (decoder), kS_OK);
    ASSERT_EQ (encoder->setInputType (encoderInputType()), kS_OK);
    ASSERT_EQ (encoder->setOutputType (encoderOutputType (128000)), kS_OK);
    AudioMediaType encoded;
    ASSERT_EQ (encoder->getOutputCurrentType (encoded), kS_OK);
    // The decoder is typed from the encoder's current output type, so that type must carry codec
    // configuration bytes in userData.
    EXPECT_FALSE (encoded.userData.empty());
    ASSERT_EQ (decoder->setInputType (encoded), kS_OK);

    AudioMediaType type;
    // Index 0 must be 32-bit float and index 1 must be 16-bit PCM at the stream's 48 kHz; index 2
    // ends the list.
    ASSERT_EQ (decoder->getOutputAvailableType (0, type), kS_OK);
    EXPECT_EQ (type.subtype, AudioSubtype::ieeeFloat);
    EXPECT_EQ (type.bitsPerSample, 32u);
    ASSERT_EQ (decoder->getOutputAvailableType (1, type), kS_OK);
    EXPECT_EQ (type.subtype, AudioSubtype::pcm);
    EXPECT_EQ (type.bitsPerSample, 16u);
    EXPECT_EQ (type.samplesPerSecond, 48000u);
    EXPECT_EQ (decoder->getOutputAvailableType (2, type), kMF_E_NO_MORE_TYPES);
}

TEST (LinuxAacTransforms, TheEncoderRefusesInputWhileAPacketWaits)
{
    auto transforms = makeLinuxAacTransforms();
    std::unique_ptr<AacTransform> encoder;
    ASSERT_EQ (transforms->createEncoder (encoder), kS_OK);
    ASSERT_EQ (encoder->setInputType (encoderInputType()), kS_OK);
    ASSERT_EQ (encoder->setOutputType (encoderOutputType (128000)), kS_OK);

    // 4096 stereo frames fill four 1024-frame chunks; the byte length is 8192 samples × 2 bytes.
    const std::vector<int16_t> pcm (4096 * 2, 1000);
    auto sample = makeMediaSample (pcm.data(), pcm.size() * 2, 0, 4096);
    ASSERT_EQ (encoder->processInput (*sample), kS_OK);
    EXPECT_EQ (encoder->processInput (*sample), kMF_E_NOTACCEPTING);

    // Output is drained with 65536-byte buffers until the encoder asks for input again; after that
    // the refused input must be accepted.
    int packets = 0;
    for (;;)
    {
        auto offered = makeMediaSample (nullptr, 65536, 0, 1024);
        const int32_t hr = encoder->processOutput (offered);
        if (hr == kMF_E_TRANSFORM_NEED_MORE_INPUT)
            break;
        ASSERT_EQ (hr, kS_OK);
        EXPECT_GT (offered->currentLength, 0u);
        ++packets;
    }
    EXPECT_GE (packets, 2); // four whole chunks in, minus the encoder's priming
    EXPECT_EQ (encoder->processInput (*sample), kS_OK);
}

// The round trip through FFmpeg: the output keeps the signal's level once the
// codec's delay has passed, and only whole 1024-frame chunks are encoded.
TEST (LinuxAacTransforms, RoundTripKeepsTheLevelForEveryAllowedBitrate)
{
    // 48 blocks of 1000 frames go through each allowed bitrate. Output arrives in whole 1024-frame
    // stereo chunks (2048 floats), from 44 up to the 46 whole chunks that 48000 frames contain,
    // since 48000 / 1024 = 46.875.
    auto transforms = makeLinuxAacTransforms();
    const auto signal = makeTestSignal (48000, 48000.0);
    for (int bitrate : { 96000, 128000, 160000, 192000 })
    {
        AAC aac (bitrate, *transforms);
        std::vector<float> out;
        for (int offset = 0; offset + 1000 <= 48000; offset += 1000)
            aac.process (signal.data() + offset * 2, 1000, out);

        // 48000 frames in: 46 whole chunks encoded, one held back by the decoder's delay.
        EXPECT_EQ (out.size() % 2048, 0u);
        EXPECT_LE (out.size(), 46u * 2048);
        EXPECT_GE (out.size(), 44u * 2048);

        // The output is compared 1024 frames later than the input, over 30000 frames starting at
        // input frame 4096. The RMS ratio must lie within 1 dB of unity.
        const int from = 4096, frames = 30000;
        const double ratioDb = 20.0 * std::log10 (rms (out.data() + (from + 1024) * 2, frames, 0) / rms (signal.data() + from * 2, frames, 0));
        EXPECT_NEAR (ratioDb, 0.0, 1.0) << bitrate;
    }
}

// FFmpeg's encoder prints "Qavg" statistics when it closes; the host's stderr
// must not get them, and FFmpeg's global level is not ours to change.
TEST (LinuxAacTransforms, ClosingTheEncoderPrintsNothingAndLeavesTheGlobalLogLevel)
{
    // The level is read before the transforms are made, so any change made during encoding or
    // closing would show up in the comparison below; it must also still be FFmpeg's default,
    // AV_LOG_INFO.
    const int globalLevel = av_log_get_level();
    auto transforms = makeLinuxAacTransforms();
    const auto signal = makeTestSignal (48000, 48000.0);
    // The capture starts before the codec exists, and the inner scope destroys the AAC object,
    // closing its encoder, before text() reads the capture.
    StderrCapture capture;
    {
        AAC aac (128000, *transforms);
        std::vector<float> out;
        for (int offset = 0; offset + 1000 <= 48000; offset += 1000)
            aac.process (signal.data() + offset * 2, 1000, out);
        ASSERT_FALSE (out.empty());
    }
    EXPECT_EQ (capture.text().find ("Qavg"), std::string::npos);
    EXPECT_EQ (av_log_get_level(), globalLevel);
    EXPECT_EQ (globalLevel, AV_LOG_INFO);
}
