/*
 * Maps codec type numbers to round-trip objects, and turns failing result codes into thrown `long`
 * values, the single error channel every round trip uses.
 */
#include "plugin/preview/RoundTrip.h"

#include "plugin/preview/AacRoundTrip.h"
#include "plugin/preview/OpusRoundTrip.h"
#include "plugin/preview/VorbisRoundTrip.h"

void throwHresult (int32_t hr)
{
    throw (long) hr;
}

void throwIfFailed (int32_t hr)
{
    if (! platform::succeeded (hr))
        throwHresult (hr);
}

std::unique_ptr<RoundTrip> makeRoundTrip (int codecType, int bitrate, platform::AacTransforms& aacTransforms)
{
    switch (codecType)
    {
        case kCodecAac: return std::make_unique<AAC> (bitrate, aacTransforms);
        case kCodecOpus: return std::make_unique<Opus> (bitrate);
        case kCodecVorbis: return std::make_unique<Vorbis> (bitrate);
        // An unknown codec type throws kE_INVALIDARG, so the switch never falls through without
        // returning a value.
        default: throwHresult (platform::kE_INVALIDARG);
    }
}
