#pragma once

#include <juce_core/juce_core.h>

// One snapshot of the system's current media session. The empty record (all
// defaults) means nothing is playing.
struct NowPlayingInfo
{
    juce::String sourceAppId;    // canonical id of the app
    juce::String appUserModelId; // the app's id as the session reports it
    juce::String title;
    juce::String artist;
    juce::String album;
    double elapsedSeconds = 0.0; // as of infoTimestampEpoch; never extrapolated here
    double durationSeconds = 0.0;
    bool isPlaying = false;
    bool valid = false; // title not empty
    double infoTimestampEpoch = 0.0; // seconds since 1970-01-01 UTC
    juce::String artworkDataUrl;     // "data:image/jpeg;base64,..." when asked for
};
