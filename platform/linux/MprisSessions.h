#pragma once

#include "platform/MediaSessions.h"
#include "platform/linux/MprisBus.h"

namespace platform
{
// The id the same app has on Windows, for the apps the music-app control
// knows (by the player's desktop entry or bus-name suffix); else the desktop
// entry, else the suffix.
std::string mprisAppId (const std::string& desktopEntry, const std::string& busName);

// One MPRIS player as a media session.
class MprisSession : public MediaSession
{
public:
    MprisSession (MprisBus& bus, std::string busName);

    MediaReply<std::string> sourceAppUserModelId() override;
    MediaReply<MediaProperties> mediaProperties() override;
    MediaReply<std::vector<uint8_t>> thumbnail() override;
    MediaReply<MediaTimeline> timeline() override;
    MediaReply<MediaPlaybackInfo> playbackInfo() override;
    MediaReply<bool> tryPlay() override;
    MediaReply<bool> tryPause() override;
    MediaReply<bool> trySkipNext() override;
    MediaReply<bool> trySkipPrevious() override;
    MediaReply<bool> tryChangePlaybackPosition (int64_t ticks) override;

    const std::string& name() const { return busName; }
    MediaReply<MediaPlaybackStatus> status();
    MediaReply<bool> canRaise();
    // Raises the player's window; refused when it cannot.
    MediaReply<bool> raise();

private:
    MediaReply<Variant> playerProperty (const char* name);
    MediaReply<bool> flag (const char* interfaceName, const char* name);
    // The player's method, when the capability holds: accepted, refused or failed.
    MediaReply<bool> commandIf (const char* capability, const char* method, GVariant* parameters = nullptr);

    MprisBus& bus;
    const std::string busName;
};

class MprisSessions : public MediaSessions
{
public:
    // The first player that plays, else the first.
    MediaReply<MediaSessionRef> currentSession() override;
    MediaReply<std::vector<MediaSessionRef>> allSessions() override;

    MprisBus& bus() { return mprisBus; }

private:
    MprisBus mprisBus;
};
} // namespace platform
