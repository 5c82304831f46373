/*
 * Tests `CodecPreviewEngine`. With the Linux transforms, it checks that the probed latency equals
 * the delay each real codec library reports. With a `FakeCodecScript`, it controls delay, silence,
 * missing output and failure codes to check delay skipping, the 8192-frame limit and error
 * reporting. It also checks the apartment and media-library lifetime and alignment after
 * resampling. Codec 0 goes through the AAC transforms, 3 and 4 are paired with the Opus and Vorbis
 * delays, and 1 is rejected.
 */
#include "FakeAacTransforms.h"
#include "TestSignals.h"

#include "plugin/preview/CodecPreviewEngine.h"

#include <gtest/gtest.h>

#include <opus.h>

extern "C"
{
#include <libavcodec/avcodec.h>
}

using namespace platform;

namespace
{
struct EngineFixture : ::testing::Test
{
    std::shared_ptr<FakeCodecScript> script = std::make_shared<FakeCodecScript>();

    // Each engine gets a new set of fake transforms, all driven by the fixture's one script.
    std::unique_ptr<CodecPreviewEngine> makeEngine() { return std::make_unique<CodecPreviewEngine> (fakeAacFactory (script)); }

    // Runs `frames` frames through in 1024-frame blocks and gathers the output.
    static std::vector<float> runThrough (CodecPreviewEngine& engine, const std::vector<float>& in, int from, int frames)
    {
        std::vector<float> all, out;
        // Only whole 1024-frame blocks are run, and input is interleaved stereo, hence `offset *
        // 2`. For example, from 1024 to 8192 gives 7 blocks.
        for (int offset = from; offset + 1024 <= frames; offset += 1024)
        {
            EXPECT_TRUE (engine.process (in.data() + offset * 2, 1024, out));
            all.insert (all.end(), out.begin(), out.end());
        }
        return all;
    }
};

// Opus reports its own lookahead for a stereo 48 kHz encoder at the given bitrate.
int opusLookahead (int bitrate)
{
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create (48000, 2, OPUS_APPLICATION_AUDIO, &error);
    opus_encoder_ctl (encoder, OPUS_SET_BITRATE (bitrate));
    opus_int32 lookahead = 0;
    opus_encoder_ctl (encoder, OPUS_GET_LOOKAHEAD (&lookahead));
    opus_encoder_destroy (encoder);
    return lookahead;
}

// FFmpeg's AAC encoder states its priming as `initial_padding` once opened.
int ffmpegAacPriming (int bitrate)
{
    const AVCodec* codec = avcodec_find_encoder_by_name ("aac");
    AVCodecContext* context = avcodec_alloc_context3 (codec);
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->sample_rate = 48000;
    av_channel_layout_default (&context->ch_layout, 2);
    context->bit_rate = bitrate;
    avcodec_open2 (context, codec, nullptr);
    const int priming = context->initial_padding;
    avcodec_free_context (&context);
    return priming;
}
} // namespace

// The probe finds each real codec's own delay, as the libraries state it.
TEST (CodecPreviewEngine, TheProbeMeasuresEachCodecsDelay)
{
    struct Case
    {
        int codec, bitrate, expected;
    };
    const Case cases[] = {
        { 3, 48000, opusLookahead (48000) },
        { 3, 64000, opusLookahead (64000) },
        { 3, 128000, opusLookahead (128000) },
        { 0, 96000, ffmpegAacPriming (96000) },
        { 0, 192000, ffmpegAacPriming (192000) },
        // Vorbis's decoder starts its output at the first input frame.
        { 4, 96000, 0 },
        { 4, 320000, 0 },
    };
    // One engine is prepared again for each case, so each prepare must probe afresh.
    CodecPreviewEngine engine (makeLinuxAacTransforms);
    for (const auto& c : cases)
    {
        ASSERT_TRUE (engine.prepare (48000.0, c.codec, c.bitrate)) << c.codec << " " << engine.getLastError();
        EXPECT_EQ (engine.getMeasuredLatency(), c.expected) << "codec " << c.codec << " at " << c.bitrate;
    }
}

// The fake holds 2048 frames, so the first 1024-frame block is all delay. After 8192 input frames,
// (8192 − 2048) × 2 values remain, and they match the input from its start to within one 16-bit
// step.
TEST_F (EngineFixture, A2048FrameDelayIsSkippedSoTheOutputAlignsAt48k)
{
    script->delayFrames = 2048;
    auto engine = makeEngine();
    ASSERT_TRUE (engine->prepare (48000.0, 0, 128000));
    EXPECT_EQ (engine->getMeasuredLatency(), 2048);

    const auto in = makeTestSignal (8192, 48000.0);
    std::vector<float> out;
    ASSERT_TRUE (engine->process (in.data(), 1024, out));
    EXPECT_TRUE (out.empty()); // all of it was the codec's delay

    const auto all = runThrough (*engine, in, 1024, 8192);
    ASSERT_EQ (all.size(), (8192u - 2048) * 2);
    for (std::size_t i = 0; i < all.size(); ++i)
        ASSERT_NEAR (all[i], in[i], 1.0f / 32768.0f) << i;
}

// 8192 is still accepted and 8193 fails; after the failed prepare, `process` fails and leaves
// `out` empty.
TEST_F (EngineFixture, DelaysUpTo8192FramesAreAcceptedAndLongerOnesFail)
{
    auto engine = makeEngine();
    script->delayFrames = 8192;
    EXPECT_TRUE (engine->prepare (48000.0, 0, 128000));
    script->delayFrames = 8193;
    EXPECT_FALSE (engine->prepare (48000.0, 0, 128000));
    EXPECT_EQ (engine->getLastError(), kE_FAIL);
    std::vector<float> out { 1.0f };
    const float in[2048] {};
    EXPECT_FALSE (engine->process (in, 1024, out));
    EXPECT_TRUE (out.empty());
}

// A silent decoder makes the probe fail, and the one encoder created is the probe's.
TEST_F (EngineFixture, ASilentCodecFailsAndNoRealCodecIsCreated)
{
    script->silent = true;
    auto engine = makeEngine();
    EXPECT_FALSE (engine->prepare (48000.0, 0, 128000));
    EXPECT_EQ (engine->getLastError(), kE_FAIL);
    EXPECT_EQ (script->encodersCreated, 1); // the probe's only
}

TEST_F (EngineFixture, ACodecThatGivesNoOutputFails)
{
    script->encoderProvidesNoPackets = true;
    auto engine = makeEngine();
    EXPECT_FALSE (engine->prepare (48000.0, 0, 128000));
    EXPECT_EQ (engine->getLastError(), kE_FAIL);
}

// The join error is visible right after construction. Every codec then fails with
// `kCO_E_NOTINITIALIZED`, and destruction does not leave an apartment it never joined.
TEST_F (EngineFixture, WithoutTheApartmentEveryCodecFails)
{
    script->joinResult = (int32_t) 0x80010106u;
    auto engine = makeEngine();
    EXPECT_EQ (engine->getLastError(), (int32_t) 0x80010106u);
    for (int codec : { 0, 3, 4 })
    {
        EXPECT_FALSE (engine->prepare (48000.0, codec, 128000));
        EXPECT_EQ (engine->getLastError(), kCO_E_NOTINITIALIZED);
    }
    engine.reset();
    EXPECT_FALSE (script->left);
}

// Only AAC depends on the media library; preparing codec 3 succeeds and resets the error to 0.
TEST_F (EngineFixture, AMissingMediaLibraryFailsOnlyAac)
{
    script->startupResult = kE_NOINTERFACE;
    auto engine = makeEngine();
    EXPECT_FALSE (engine->prepare (48000.0, 0, 128000));
    EXPECT_EQ (engine->getLastError(), kE_NOINTERFACE);
    EXPECT_TRUE (engine->prepare (48000.0, 3, 64000));
    EXPECT_EQ (engine->getLastError(), 0);
}

// The join happens at construction and the start-up on the first AAC prepare. The second prepare
// succeeds despite the failing start-up result, so start-up is not repeated. Stop and leave happen
// only on destruction.
TEST_F (EngineFixture, TheMediaLibraryStartsOnceAndStopsWithTheEngine)
{
    auto engine = makeEngine();
    EXPECT_TRUE (script->joined);
    EXPECT_TRUE (engine->prepare (48000.0, 0, 128000));
    EXPECT_TRUE (script->started);
    script->startupResult = kE_FAIL; // a second start-up would fail
    EXPECT_TRUE (engine->prepare (48000.0, 0, 160000));
    EXPECT_FALSE (script->stopped);
    engine.reset();
    EXPECT_TRUE (script->stopped);
    EXPECT_TRUE (script->left);
}

TEST_F (EngineFixture, UnknownCodecTypeFailsWithInvalidArgument)
{
    auto engine = makeEngine();
    EXPECT_FALSE (engine->prepare (48000.0, 1, 128000));
    EXPECT_EQ (engine->getLastError(), kE_INVALIDARG);
}

// Setting `failInputFrom` to the current input count makes the very next encoder input fail.
TEST_F (EngineFixture, AFailedStepDropsTheCodecUntilTheNextPrepare)
{
    auto engine = makeEngine();
    ASSERT_TRUE (engine->prepare (48000.0, 0, 128000));
    script->failInputFrom = script->encoderInputs.load();
    script->inputFailure = (int32_t) 0xC00D6D63u;
    const auto in = makeTestSignal (1024, 48000.0);
    std::vector<float> out;
    EXPECT_FALSE (engine->process (in.data(), 1024, out));
    EXPECT_EQ (engine->getLastError(), (int32_t) 0xC00D6D63u);

    script->failInputFrom = -1;
    // Fails although the fake would now accept input, because the engine dropped its codec.
    EXPECT_FALSE (engine->process (in.data(), 1024, out)); // no codec any more
    EXPECT_EQ (engine->getLastError(), (int32_t) 0xC00D6D63u);

    // Preparing again clears the error; 1024 frames in give 2048 interleaved values out.
    ASSERT_TRUE (engine->prepare (48000.0, 0, 128000));
    EXPECT_EQ (engine->getLastError(), 0);
    EXPECT_TRUE (engine->process (in.data(), 1024, out));
    EXPECT_EQ (out.size(), 2048u);
}

// At 44.1 kHz the signal goes to 48 kHz and back: the first block comes out
// short by the resamplers' look-ahead, and the output stays aligned.
TEST_F (EngineFixture, ResampledOutputStaysAligned)
{
    auto engine = makeEngine();
    ASSERT_TRUE (engine->prepare (44100.0, 0, 128000));
    const auto in = makeTestSignal (44100, 44100.0);
    std::vector<float> out;
    ASSERT_TRUE (engine->process (in.data(), 1024, out));
    EXPECT_LT (out.size(), 2048u);
    EXPECT_GT (out.size(), 2048u - 2 * 80);

    auto all = out;
    const auto rest = runThrough (*engine, in, 1024, 43 * 1024);
    all.insert (all.end(), rest.begin(), rest.end());
    const int frames = (int) all.size() / 2;
    EXPECT_GT (frames, 43 * 1024 - 80);
    EXPECT_EQ (correlationPeakLag (all.data() + 2048 * 2, in.data() + 2048 * 2, frames - 4096, 0, 20), 0);
    const double ratioDb = 20.0 * std::log10 (rms (all.data() + 2048 * 2, frames - 4096, 0) / rms (in.data() + 2048 * 2, frames - 4096, 0));
    EXPECT_NEAR (ratioDb, 0.0, 0.1);
}
