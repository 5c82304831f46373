// Natives whose behaviour lives with the meters, the loudness centre, the
// stereo field, the music apps, loop and sync, pass-through and the codec
// preview. Until a concern registers its own, each answers what its page
// treats as "nothing available". A concern that registers a name replaces it.
#include "plugin/editor/NativeRegistry.h"

namespace
{
juce::var emptyNowPlaying()
{
    auto record = std::make_unique<juce::DynamicObject>();
    record->setProperty ("valid", false);
    for (const auto* key : { "sourceAppId", "title", "artist", "album" })
        record->setProperty (key, juce::String());
    record->setProperty ("elapsedSeconds", 0.0);
    record->setProperty ("durationSeconds", 0.0);
    record->setProperty ("isPlaying", false);
    record->setProperty ("infoTimestampEpoch", 0.0);
    record->setProperty ("artworkDataUrl", juce::String());
    return record.release();
}

struct Default
{
    const char* name;
    juce::var (*answer)();
};

juce::var nothing() { return {}; }
juce::var yes() { return true; }
juce::var no() { return false; }
juce::var playbackBusy() { return "Playback is busy. Please try again."; }

constexpr Default defaults[] = {
    { "getPreviewState", nothing },
    { "setPreviewControl", nothing },
    { "getReferenceMeterA", nothing },
    { "audioAccess", nothing },
    { "getReferenceMeterB", nothing },
    { "loudnessCentre", nothing },
    { "getAutoMatchMeasurements", nothing },
    { "getSignalA", no },
    { "getMeterLevels", nothing },
    { "resetSpectrum", yes },
    { "resetIntegrated", yes },
    { "playExternalPlayback", nothing },
    { "pauseExternalPlayback", nothing },
    { "nextExternalTrack", nothing },
    { "previousExternalTrack", nothing },
    { "passThrough", nothing },
    { "getSyncState", nothing },
    { "setSyncState", nothing },
    { "getLoopState", nothing },
    { "setLoopState", nothing },
    { "prepareReferenceLoad", nothing },
    { "playAppleMusicSelection", playbackBusy },
    { "playTidalSelection", playbackBusy },
    { "playTrackUri", playbackBusy },
    { "applyGainMatch", nothing },
    { "getStereoField", nothing },
    { "revealNowPlayingApp", no },
    { "getNowPlayingInfo", emptyNowPlaying },
    { "seekExternalPlayback", nothing },
};
} // namespace

void addNotYetBuiltNatives (NativeRegistry& registry)
{
    for (const auto& entry : defaults)
        if (! registry.contains (entry.name))
            registry.add (entry.name, [answer = entry.answer] (const auto&, EditorBridge&, const NativeReply& reply) {
                reply.now (answer());
            });
}
