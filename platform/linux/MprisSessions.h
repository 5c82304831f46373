#pragma once

#include "platform/MediaSessions.h"
#include "platform/linux/MprisBus.h"

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform
{
// The id the same app has on Windows, for the apps the music-app control
// knows (by the player's desktop entry or bus-name suffix); else the desktop
// entry, else the suffix.
std::string mprisAppId (const std::string& desktopEntry, const std::string& busName);

// The programs (lower case) of the players given this app id (lower case):
// those the table names for it, and the id without a Windows extension.
std::vector<std::string> mprisProgramNames (std::string_view lowerCaseAppId);

// One MPRIS player as a media session, for one task: its calls share the
// task's bus deadline, and its metadata is read once.
class MprisSession : public MediaSession
{
public:
    // Texts from a player are cut to this many bytes (whole characters).
    static constexpr size_t longestText = 1024;
    static constexpr size_t mostArtists = 8;
    static constexpr size_t largestArtwork = 4 * 1024 * 1024;

    MprisSession (MprisBus& bus, std::string busName,
                  std::shared_ptr<const BusDeadline> deadline = std::make_shared<const BusDeadline>());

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
    MediaReply<Variant> property (const char* interfaceName, const char* name);
    MediaReply<Variant> playerProperty (const char* name);
    // The player's metadata dictionary, asked for on first use only.
    const MediaReply<Variant>& metadata();
    MediaReply<bool> flag (const char* interfaceName, const char* name);
    // The player's method, when the capability holds: accepted, refused or failed.
    MediaReply<bool> commandIf (const char* capability, const char* method, GVariant* parameters = nullptr);

    MprisBus& bus;
    const std::string busName;
    const std::shared_ptr<const BusDeadline> deadline;
    std::optional<MediaReply<Variant>> metadataReply;
};

class MprisSessions : public MediaSessions
{
public:
    // A player that started playing since the last look; else the player
    // current then, while it is on the bus, paused or not; else the first
    // that plays, else the first. Pausing the current player does not hand
    // the place to another that kept playing beside it.
    MediaReply<MediaSessionRef> currentSession() override;
    MediaReply<std::vector<MediaSessionRef>> allSessions() override;

    MprisBus& bus() { return mprisBus; }

private:
    struct Choice
    {
        std::string current;            // bus name
        std::set<std::string> playing;  // bus names
    };

    Choice lastChoice();
    void remember (Choice choice);

    MprisBus mprisBus;
    std::mutex choiceLock;
    Choice choice;
};
} // namespace platform
