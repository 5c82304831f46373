/*
 * Runs one codec round trip and turns its failures into result codes. prepare measures the codec's
 * delay by sending an impulse through a separate probe instance, then builds the working codec and
 * sets the two resamplers to and from 48 kHz. process resamples the block in, runs the codec,
 * drops the measured number of leading decoded frames and resamples the rest back. runOrDropCodec
 * catches any exception from either step, keeps its code and drops the codec, so process returns
 * false until a later prepare succeeds.
 */
#include "plugin/preview/CodecPreviewEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double codecRate = 48000.0;
constexpr int probeBlocks = 24;
constexpr int probeBlockFrames = 1024;
constexpr int probeImpulseFrame = 2048;
constexpr float probeImpulse = 0.8f;
constexpr float probeMinimumPeak = 0.02f;
constexpr int probeMaximumLatency = 8192;
} // namespace

CodecPreviewEngine::CodecPreviewEngine (const AacTransformsFactory& makeAacTransforms, std::atomic<uint64_t>* codecStepsToCount)
    : aacTransforms (makeAacTransforms()),
      codecSteps (codecStepsToCount)
{
    const int32_t hr = aacTransforms->joinThreadApartment();
    // Both success codes count as joined, and only a joined thread leaves the apartment again in
    // the destructor.
    comInitialised = hr == platform::kS_OK || hr == platform::kS_FALSE;
    if (! comInitialised)
        lastError = hr;
}

CodecPreviewEngine::~CodecPreviewEngine()
{
    codec.reset();
    if (mfStarted)
        aacTransforms->shutdown();
    if (comInitialised)
        aacTransforms->leaveThreadApartment();
}

template <typename Step>
bool CodecPreviewEngine::runOrDropCodec (Step&& step)
{
    try
    {
        step();
        return true;
    }
    catch (long hr)
    {
        lastError = (int32_t) hr;
    }
    catch (...)
    {
        lastError = platform::kE_FAIL;
    }

    // Reached only after a throw; with no codec, process returns false until prepare succeeds
    // again.
    codec.reset();
    return false;
}

bool CodecPreviewEngine::prepare (double sampleRate, int codecType, int bitrate)
{
    codec.reset();
    lastError = 0;
    return runOrDropCodec ([&] { prepareOrThrow (sampleRate, codecType, bitrate); });
}

void CodecPreviewEngine::prepareOrThrow (double sampleRate, int codecType, int bitrate)
{
    if (! comInitialised)
        throwHresult (platform::kCO_E_NOTINITIALIZED);

    // The transforms start only for AAC and only once per engine; the destructor shuts them down
    // only if this happened.
    if (codecType == kCodecAac && ! mfStarted)
    {
        throwIfFailed (aacTransforms->startup());
        mfStarted = true;
        countStep();
    }

    const int32_t latency = measureLatency (codecType, bitrate);
    latencyFramesToSkip = latency;
    codec = makeRoundTrip (codecType, bitrate, *aacTransforms);
    toCodec.setRates (sampleRate, codecRate);
    fromCodec.setRates (codecRate, sampleRate);
    // Set last, so a failed prepare leaves the previous measurement reported.
    measuredLatency = latency;
}

void CodecPreviewEngine::countStep() noexcept
{
    if (codecSteps != nullptr)
        codecSteps->fetch_add (1);
}

// Runs an impulse through a codec of its own and finds where the decoded
// impulse peaks.
int32_t CodecPreviewEngine::measureLatency (int codecType, int bitrate)
{
    auto probe = makeRoundTrip (codecType, bitrate, *aacTransforms);
    countStep();

    std::vector<float> silence ((std::size_t) probeBlockFrames * 2, 0.0f);
    std::vector<float> impulse = silence;
    impulse[0] = impulse[1] = probeImpulse;

    std::vector<float> probeOutput;
    for (int block = 0; block < probeBlocks; ++block)
    {
        // The impulse goes into the block starting at frame 2048, the third one; the other blocks
        // of the 24, 24576 frames in all, are silence that lets the delayed impulse come out.
        probe->process ((block * probeBlockFrames == probeImpulseFrame ? impulse : silence).data(), probeBlockFrames, probeOutput);
        countStep();
    }

    float peak = 0.0f;
    std::size_t peakFrame = 0;
    // Only the left channel of each decoded frame is searched, and the first frame with the
    // largest magnitude wins.
    for (std::size_t frame = 0; frame < probeOutput.size() / 2; ++frame)
    {
        const float magnitude = std::abs (probeOutput[frame * 2]);
        if (magnitude > peak)
        {
            peak = magnitude;
            peakFrame = frame;
        }
    }

    // A peak at decoded frame 4160 gives 4160 - 2048 = 2112 frames; a peak under 0.02, or a delay
    // below zero or above 8192, fails prepare.
    const auto latency = (int64_t) peakFrame - probeImpulseFrame;
    if (peak < probeMinimumPeak || latency < 0 || latency > probeMaximumLatency)
        throwHresult (platform::kE_FAIL);

    return (int32_t) latency;
}

bool CodecPreviewEngine::process (const float* in, int numFrames, std::vector<float>& out)
{
    out.clear();
    if (codec == nullptr)
        return false;

    return runOrDropCodec ([&] { processOrThrow (in, numFrames, out); });
}

void CodecPreviewEngine::processOrThrow (const float* in, int numFrames, std::vector<float>& out)
{
    toCodec.process (in, numFrames, codecInput);

    decoded.clear();
    if (! codecInput.empty())
        codec->process (codecInput.data(), (int) (codecInput.size() / 2), decoded);
    countStep();

    const auto decodedFrames = (int64_t) (decoded.size() / 2);
    // The skip spans calls and is set anew by each prepare: with 2112 frames to skip and 1024
    // decoded per call, the first two calls drop all 1024 and the third drops the last 64.
    const auto skipped = std::min<int64_t> (decodedFrames, latencyFramesToSkip);
    latencyFramesToSkip -= (int32_t) skipped;

    if (decodedFrames > skipped)
        fromCodec.process (decoded.data() + skipped * 2, (int) (decodedFrames - skipped), out);
}
