/*
 * Checks EqualPowerCrossfade by reading the per-frame A and B weights off two runs of a copied
 * fade, one with A alone at 1 and one with B alone at 1. The position moves linearly toward the
 * target by one frame's share of a 25 ms fade and stops at the target. The A weight is
 * cos(position·π/2) and the B weight is sin(position·π/2) times B's gain. The tests cover the
 * timing at several rates, constant power, B's gain, reversing mid-fade, independence from block
 * size and jumps.
 */
#include "plugin/processor/EqualPowerCrossfade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
struct Weights
{
    std::vector<float> a, b;
};

// The weight A and B get at each frame, read off two runs of the fade: A
// alone at 1, then B alone at 1.
Weights weightsOf (EqualPowerCrossfade fade, int frames, float target, float bGain = 1.0f, int blockFrames = 0)
{
    // Copies the fade so both runs start from the same state, and processes either the whole run
    // at once or blocks of blockFrames, the last one shorter.
    const auto run = [&] (float aLevel, float bLevel)
    {
        auto copy = fade;
        std::vector<float> left ((size_t) frames, aLevel), right ((size_t) frames, aLevel);
        const std::vector<float> bLeft ((size_t) frames, bLevel), bRight ((size_t) frames, bLevel);
        const auto step = blockFrames > 0 ? blockFrames : frames;
        for (int done = 0; done < frames; done += step)
        {
            const auto n = std::min (step, frames - done);
            copy.process (left.data() + done, right.data() + done, bLeft.data() + done, bRight.data() + done, n, target,
                          bGain);
        }
        // Both channels must carry the same weight at every frame.
        EXPECT_EQ (left, right);
        return left;
    };
    // In the first run B is 0, so the output is A's weight alone. In the second run A is 0, so the
    // output is B's weight, times bGain.
    return { run (1.0f, 0.0f), run (0.0f, 1.0f) };
}

double expectedA (double position)
{
    return std::cos (position * std::numbers::pi / 2.0);
}

double expectedB (double position)
{
    return std::sin (position * std::numbers::pi / 2.0);
}

// jumpTo after prepare places the fade at startPosition without processing any frame.
EqualPowerCrossfade preparedAt (double sampleRate, float startPosition)
{
    EqualPowerCrossfade fade;
    fade.prepare (sampleRate);
    fade.jumpTo (startPosition);
    return fade;
}

TEST (EqualPowerCrossfadeTest, TheWeightsFollowTheQuarterTurnAndReachTheTargetAfter25Ms)
{
    // After frame k the fade stands at (k+1)/N, where N is 25 ms of frames: 1200 at 48 kHz. Frame
    // 599 gives 600/1200 = 0.5, with both weights at cos(π/4) ≈ 0.7071. At 44.1 kHz N is 1102.5,
    // so frame 1101 stands at 1102/1102.5 and frame 1102 is held at 1. Rates of 0 and -1 use 1200
    // frames.
    const struct
    {
        double sampleRate;
        float from, target;
        int frame;
        double position; // where the fade stands after that frame
    } cases[] = {
        { 48000.0, 0.0f, 1.0f, 0, 1.0 / 1200.0 },  // the first frame already moves
        { 48000.0, 0.0f, 1.0f, 599, 0.5 },         // halfway: both at cos(pi/4)
        { 48000.0, 0.0f, 1.0f, 1198, 1199.0 / 1200.0 },
        { 48000.0, 0.0f, 1.0f, 1199, 1.0 },        // 25 ms: B only
        { 48000.0, 0.0f, 1.0f, 1500, 1.0 },        // and it stays there
        { 48000.0, 1.0f, 0.0f, 0, 1199.0 / 1200.0 }, // back to A the same way
        { 48000.0, 1.0f, 0.0f, 599, 0.5 },
        { 48000.0, 1.0f, 0.0f, 1199, 0.0 },
        { 44100.0, 0.0f, 1.0f, 1101, 1102.0 / 1102.5 },
        { 44100.0, 0.0f, 1.0f, 1102, 1.0 },       // never past the target
        { 96000.0, 0.0f, 1.0f, 1199, 0.5 },
        { 96000.0, 0.0f, 1.0f, 2399, 1.0 },
        { 0.0, 0.0f, 1.0f, 599, 0.5 },            // no usable rate: 1200 frames
        { -1.0, 0.0f, 1.0f, 1199, 1.0 },
        { 48000.0, 0.3f, 0.3f, 100, 0.3 },        // at the target nothing moves
    };
    for (const auto& c : cases)
    {
        const auto weights = weightsOf (preparedAt (c.sampleRate, c.from), 2500, c.target);
        const auto i = (size_t) c.frame;
        EXPECT_NEAR (weights.a[i], expectedA (c.position), 2e-5) << c.sampleRate << " " << c.from << " frame " << c.frame;
        EXPECT_NEAR (weights.b[i], expectedB (c.position), 2e-5) << c.sampleRate << " " << c.from << " frame " << c.frame;
    }
}

TEST (EqualPowerCrossfadeTest, ThePowerStaysConstantThroughTheFade)
{
    // The 1300 frames cover the whole 1200-frame fade and its settled end; a² + b² stays within
    // 1e-5 of 1 throughout.
    const auto weights = weightsOf (preparedAt (48000.0, 0.0f), 1300, 1.0f);
    for (size_t i = 0; i < weights.a.size(); ++i)
        ASSERT_NEAR (weights.a[i] * weights.a[i] + weights.b[i] * weights.b[i], 1.0f, 1e-5f) << i;
}

TEST (EqualPowerCrossfadeTest, BIsWeighedByItsGainAndAIsNot)
{
    const struct
    {
        float bGain;
        int frame;
        double position;
    } cases[] = { { 2.0f, 599, 0.5 }, { 2.0f, 1300, 1.0 }, { 0.0f, 1300, 1.0 }, { 0.5f, 0, 1.0 / 1200.0 } };
    for (const auto& c : cases)
    {
        const auto weights = weightsOf (preparedAt (48000.0, 0.0f), 1400, 1.0f, c.bGain);
        const auto i = (size_t) c.frame;
        EXPECT_NEAR (weights.a[i], expectedA (c.position), 2e-5) << c.bGain << " frame " << c.frame;
        EXPECT_NEAR (weights.b[i], c.bGain * expectedB (c.position), 2e-5) << c.bGain << " frame " << c.frame;
    }
}

TEST (EqualPowerCrossfadeTest, TurningBackMidFadeRetracesTheWayFromWhereItStands)
{
    auto fade = preparedAt (48000.0, 0.0f);
    std::vector<float> left (600, 1.0f), right (600, 1.0f);
    const std::vector<float> silence (600, 0.0f);
    fade.process (left.data(), right.data(), silence.data(), silence.data(), 600, 1.0f, 1.0f);
    // 600 frames from 0 toward 1 leave the fade halfway.
    EXPECT_NEAR (fade.position(), 0.5f, 1e-5f);

    const struct
    {
        int frame;
        double position;
    } cases[] = { { 0, 599.0 / 1200.0 }, { 299, 0.25 }, { 598, 1.0 / 1200.0 }, { 599, 0.0 }, { 700, 0.0 } };
    const auto weights = weightsOf (fade, 800, 0.0f);
    for (const auto& c : cases)
    {
        EXPECT_NEAR (weights.a[(size_t) c.frame], expectedA (c.position), 2e-5) << "frame " << c.frame;
        EXPECT_NEAR (weights.b[(size_t) c.frame], expectedB (c.position), 2e-5) << "frame " << c.frame;
    }
}

TEST (EqualPowerCrossfadeTest, TheBlockSizeDoesNotChangeASample)
{
    const auto whole = weightsOf (preparedAt (44100.0, 0.2f), 1500, 1.0f, 1.5f);
    // Every split, from single frames to one frame short of the run, must give bit-identical
    // weights, so position carries exactly across process calls.
    for (const auto blockFrames : { 1, 7, 64, 441, 512, 1499 })
    {
        const auto inBlocks = weightsOf (preparedAt (44100.0, 0.2f), 1500, 1.0f, 1.5f, blockFrames);
        EXPECT_EQ (inBlocks.a, whole.a) << blockFrames;
        EXPECT_EQ (inBlocks.b, whole.b) << blockFrames;
    }
}

TEST (EqualPowerCrossfadeTest, AJumpEndsTheFadeWithoutAnyFrame)
{
    auto fade = preparedAt (48000.0, 0.0f);
    // After the jump the very first frame is already pure B, with B exactly 1.
    fade.jumpTo (1.0f);
    EXPECT_EQ (fade.position(), 1.0f);
    const auto weights = weightsOf (fade, 10, 1.0f);
    EXPECT_NEAR (weights.a[0], 0.0f, 1e-6f);
    EXPECT_EQ (weights.b[0], 1.0f);
}
} // namespace
