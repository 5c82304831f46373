/*
 * Exercises the codec round trips that the preview builds. makeRoundTrip chooses Opus or Vorbis by
 * codec type number and throws for unknown types. The AAC class is driven through transforms whose
 * behaviour is set by a shared FakeCodecScript, and the script's counters are checked after each
 * process call. The file also checks how media sample times are derived from 48 kHz frame counts.
 */
#include "FakeAacTransforms.h"
#include "TestSignals.h"

#include "plugin/preview/AacRoundTrip.h"
#include "plugin/preview/RoundTrip.h"

#include <gtest/gtest.h>

using namespace platform;

namespace
{
// Returns the long that the action throws, narrowed to int32_t, or kS_OK if nothing is thrown;
// exceptions of any other type propagate out of the test.
int32_t thrownCode (const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (long hr)
    {
        return (int32_t) hr;
    }
    return kS_OK;
}

struct AacFixture : ::testing::Test
{
    // The same script object is held by the transforms, so a test can change its fields after
    // constructing AAC and read its counters afterwards.
    std::shared_ptr<FakeCodecScript> script = std::make_shared<FakeCodecScript>();
    std::unique_ptr<AacTransforms> transforms = makeFakeAacTransforms (script);
    std::vector<float> out;
};
} // namespace

TEST (RoundTrip, UnknownCodecTypeIsAnInvalidArgument)
{
    auto transforms = makeLinuxAacTransforms();
    // Only types 3 (Opus) and 4 (Vorbis) are accepted by the tests below; each of these four must
    // throw kE_INVALIDARG.
    for (int codecType : { 1, 2, 5, -1 })
        EXPECT_EQ (thrownCode ([&] { makeRoundTrip (codecType, 128000, *transforms); }), kE_INVALIDARG) << codecType;
}

TEST (RoundTrip, OpusEncodesWhole20msFramesAndKeepsTheRest)
{
    auto transforms = makeLinuxAacTransforms();
    auto opus = makeRoundTrip (3, 128000, *transforms);
    const auto signal = makeTestSignal (2000, 48000.0);
    std::vector<float> out;

    // 1000 frames fill one 960-frame packet (20 ms at 48 kHz) and leave 40 frames waiting; the
    // output is stereo, so it holds 1920 floats.
    opus->process (signal.data(), 1000, out);
    EXPECT_EQ (out.size(), 960u * 2);

    // The 40 waiting frames and 920 new ones make the next packet.
    opus->process (signal.data() + 2000, 920, out);
    EXPECT_EQ (out.size(), 1920u * 2);

    // No frames are waiting after the second call, and 50 frames are short of a 960-frame packet,
    // so no output is added.
    opus->process (signal.data() + 2 * 1920, 50, out);
    EXPECT_EQ (out.size(), 1920u * 2);
}

TEST (RoundTrip, VorbisDecodesAsItEncodesAndNeverRunsAhead)
{
    auto transforms = makeLinuxAacTransforms();
    auto vorbis = makeRoundTrip (4, 160000, *transforms);
    const auto signal = makeTestSignal (48000, 48000.0);
    std::vector<float> out;
    for (int block = 0; block < 46; ++block)
    {
        // The pointer steps by 2048 floats, which is 1024 stereo frames per block.
        vorbis->process (signal.data() + block * 2048, 1024, out);
        // The decoded output may never exceed the frames fed so far, which is (block + 1) × 1024
        // frames, or twice that in floats.
        EXPECT_LE (out.size(), (std::size_t) (block + 1) * 2048);
    }
    // Vorbis holds back at most a long block and a half.
    EXPECT_GE (out.size(), (46u * 1024 - 3072) * 2);
}

TEST (RoundTrip, VorbisRefusesABitrateItCannotManage)
{
    auto transforms = makeLinuxAacTransforms();
    EXPECT_EQ (thrownCode ([&] { makeRoundTrip (4, 5000000, *transforms); }), kE_FAIL);
}

TEST_F (AacFixture, FullScaleSamplesBecomeTheInt16Extremes)
{
    AAC aac (128000, *transforms);
    const float in[] = { 1.0f, -1.0f, 0.5f, -0.25f, 2.0f, -3.0f, 1.0f / 65536.0f, 3.0f / 65536.0f };
    aac.process (in, 4, out);
    // Samples are scaled by 32768, rounded and clamped: 2.0 clamps to 32767, 1/65536 (0.5) rounds
    // to 0 and 3/65536 (1.5) rounds to 2.
    EXPECT_EQ (script->lastEncoderInput, (std::vector<int16_t> { 32767, -32768, 16384, -8192, 32767, -32768, 0, 2 }));
}

TEST_F (AacFixture, FloatDecoderOutputIsTakenInThePassForFloats)
{
    AAC aac (128000, *transforms);
    EXPECT_TRUE (aac.decoderOutputIsFloat);
    const float in[] = { 0.5f, -0.25f };
    aac.process (in, 1, out);
    EXPECT_EQ (out, (std::vector<float> { 0.5f, -0.25f }));
}

TEST_F (AacFixture, A16BitOnlyDecoderIsAcceptedAndScaled)
{
    script->offerFloat = false;
    AAC aac (128000, *transforms);
    EXPECT_FALSE (aac.decoderOutputIsFloat);
    const float in[] = { 0.5f, -0.25f, 1.0f, -1.0f };
    aac.process (in, 2, out);
    // 16-bit decoder output is divided by 32768, so a full-scale 1.0 comes back as 32767/32768.
    EXPECT_EQ (out, (std::vector<float> { 0.5f, -0.25f, 32767.0f / 32768.0f, -1.0f }));
}

TEST_F (AacFixture, ADecoderWithoutStereo48kOutputIsAnInvalidMediaType)
{
    script->offeredRate = 44100;
    EXPECT_EQ (thrownCode ([&] { AAC aac (128000, *transforms); }), kMF_E_INVALIDMEDIATYPE);
}

TEST_F (AacFixture, TransformCreationFailuresAreThrown)
{
    script->createEncoderResult = kREGDB_E_CLASSNOTREG;
    EXPECT_EQ (thrownCode ([&] { AAC aac (128000, *transforms); }), kREGDB_E_CLASSNOTREG);
    script->createEncoderResult = kS_OK;
    script->createDecoderResult = kE_OUTOFMEMORY;
    EXPECT_EQ (thrownCode ([&] { AAC aac (128000, *transforms); }), kE_OUTOFMEMORY);
}

TEST_F (AacFixture, AFailedInputStepThrowsItsCode)
{
    AAC aac (128000, *transforms);
    script->failInputFrom = 0;
    script->inputFailure = (int32_t) 0xC00D36B2u;
    const float in[] = { 0.0f, 0.0f };
    // The failure code of the input step is rethrown unchanged.
    EXPECT_EQ (thrownCode ([&] { aac.process (in, 1, out); }), (int32_t) 0xC00D36B2u);
}

TEST_F (AacFixture, NotAcceptingIsRetriedOnceAfterDraining)
{
    // With a one-frame codec delay, the first decoded frame is silence and each input frame comes
    // out one frame later.
    script->delayFrames = 1;
    AAC aac (128000, *transforms);
    const float first[] = { 0.25f, 0.25f, 0.5f, 0.5f };
    aac.process (first, 2, out);
    script->notAcceptingOnce = 1;
    const float second[] = { 0.75f, 0.75f };
    aac.process (second, 1, out);
    // The refused input was answered once and then resent, so the encoder saw two inputs in all;
    // the last was 0.75 × 32768 = 24576.
    EXPECT_EQ (script->notAcceptingAnswered, 1);
    EXPECT_EQ (script->encoderInputs, 2);
    EXPECT_EQ (script->lastEncoderInput, (std::vector<int16_t> { 24576, 24576 }));
    EXPECT_EQ (out, (std::vector<float> { 0.0f, 0.0f, 0.25f, 0.25f, 0.5f, 0.5f }));
}

TEST_F (AacFixture, ATransformThatNeverRunsDryStopsAfter128Rounds)
{
    AAC aac (128000, *transforms);
    script->endlessOutputFrom = 0;
    const float in[] = { 0.0f, 0.0f };
    // When the transform never runs out of output, process gives up and throws kE_UNEXPECTED.
    EXPECT_EQ (thrownCode ([&] { aac.process (in, 1, out); }), kE_UNEXPECTED);
}

TEST_F (AacFixture, AStreamChangeReselectsTheDecoderTypeButFailsTheEncoder)
{
    AAC aac (128000, *transforms);
    const int typesBefore = script->outputTypesSet;
    // Makes the next decoder output call report a stream change; AAC sets one new output type and
    // still delivers the frame.
    script->streamChangeOnDecoderAt = script->decoderOutputCalls;
    const float in[] = { 0.5f, 0.5f };
    aac.process (in, 1, out);
    EXPECT_EQ (script->outputTypesSet, typesBefore + 1);
    EXPECT_EQ (out, (std::vector<float> { 0.5f, 0.5f }));

    script->streamChangeOnEncoder = true;
    EXPECT_EQ (thrownCode ([&] { aac.process (in, 1, out); }), kMF_E_TRANSFORM_STREAM_CHANGE);
}

TEST (MediaSample, TimesAreIn100NanosecondUnitsOf48kFrames)
{
    const uint8_t bytes[] = { 1, 2, 3, 4 };
    auto sample = makeMediaSample (bytes, 4, 48000, 1024);
    // 48000 frames at 48 kHz is one second, or 10,000,000 units of 100 ns; 1024 frames is 213333.3
    // units, truncated to 213333.
    EXPECT_EQ (sample->time, 10000000);
    EXPECT_EQ (sample->duration, 213333);
    EXPECT_EQ (sample->currentLength, 4u);
    ASSERT_EQ (sample->maxLength, 4u);
    EXPECT_EQ (std::vector<uint8_t> (sample->data(), sample->data() + 4), (std::vector<uint8_t> { 1, 2, 3, 4 }));

    // With null data the buffer is empty but still has room for 65536 bytes, and a zero-frame
    // duration is reported as 1.
    auto empty = makeMediaSample (nullptr, 65536, 0, 0);
    EXPECT_EQ (empty->currentLength, 0u);
    EXPECT_EQ (empty->maxLength, 65536u);
    EXPECT_EQ (empty->duration, 1);
}
