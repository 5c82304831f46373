/*
 * Holds the optional codec preview worker. prepare rebuilds it for one sample rate, release tears
 * it down and resets the shared status, and process forwards audio blocks to it only while it
 * exists.
 */
#include "plugin/preview/StreamingPreview.h"

#include "plugin/preview/CodecPreviewWorker.h"

#include <system_error>

StreamingPreview::StreamingPreview (AacTransformsFactory makeAacTransformsToUse)
    : makeAacTransforms (std::move (makeAacTransformsToUse))
{
}

StreamingPreview::~StreamingPreview() = default;

void StreamingPreview::prepare (double sampleRate)
{
    // Releasing first stops the old worker and its thread and clears stale status before anything
    // new starts. An unsupported rate therefore ends with no worker at all.
    release();
    if (! isPreviewSampleRateSupported (sampleRate))
        return;

    try
    {
        worker = std::make_unique<CodecPreviewWorker> (this, sampleRate, makeAacTransforms);
    }
    catch (const std::system_error&)
    {
        // No thread, no preview: the host signal passes untouched and the
        // page shows the codec as unavailable.
        error.exchange (platform::kE_FAIL);
    }
}

void StreamingPreview::release()
{
    worker.reset();
    ready.exchange (false);
    error.exchange (0);
    underruns.exchange (0);
    peakDb.exchange (-100.0f);
}

void StreamingPreview::process (float* left, float* right, int numFrames, const PreviewSettings& settings, bool nonRealtime) noexcept
{
    if (worker != nullptr)
        worker->processBlock (left, right, numFrames, settings, nonRealtime);
}
