#pragma once

#include "platform/MediaSessions.h"
#include "platform/linux/MprisBus.h"
#include "platform/linux/SilentPlayers.h"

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
// task's bus deadline, and its metadata is read once. A call that runs out of
// its whole call limit counts the player as silent.
class MprisSession : public MediaSession
{
public:
    // Texts from a player are cut to this many bytes (whole characters).
    static constexpr size_t longestText = 1024;
    static constexpr size_t mostArtists = 8;
    static constexpr size_t largestArtwork = 4 * 1024 * 1024;

    // How the first read of a property that a look at the player needs (its
    // app, metadata, position, status and whether it seeks) goes: alone, or
    // together with the others in one round trip, each of them then used by
    // its own first read only.
    enum class FirstLook
    {
        readAlone,
        readTogether
    };

    MprisSession (MprisBus& bus, SilentPlayers& silent, std::string busName,
                  std::shared_ptr<const BusDeadline> deadline = std::make_shared<const BusDeadline>(),
                  FirstLook firstLook = FirstLook::readAlone);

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

    // A look read beside the status round, used as if this session had read it.
    void takeLook (std::vector<MediaReply<Variant>> replies);

    const std::string& name() const { return busName; }
    MediaReply<MediaPlaybackStatus> status();
    MediaReply<bool> canRaise();
    // Raises the player's window; refused when it cannot.
    MediaReply<bool> raise();

private:
    // The bus's reply; one that timed out with the whole call limit to spend
    // counts as a miss.
    template <typename Ask>
    auto noted (Ask ask);
    MediaReply<Variant> call (const char* interfaceName, const char* method, GVariant* parameters);
    MediaReply<Variant> property (const char* interfaceName, const char* name);
    // The look's answer for this property when it has one not yet used,
    // after reading the look on the first such read.
    std::optional<MediaReply<Variant>> fromLook (const char* interfaceName, const char* name);
    void readLook();
    MediaReply<Variant> playerProperty (const char* name);
    // The player's metadata dictionary, asked for on first use only.
    const MediaReply<Variant>& metadata();
    MediaReply<bool> flag (const char* interfaceName, const char* name);
    // The player's method, when the capability holds: accepted, refused or failed.
    MediaReply<bool> commandIf (const char* capability, const char* method, GVariant* parameters = nullptr);

    MprisBus& bus;
    SilentPlayers& silent;
    const std::string busName;
    const std::shared_ptr<const BusDeadline> deadline;
    std::optional<MediaReply<Variant>> metadataReply;
    bool lookToRead;
    std::vector<std::optional<MediaReply<Variant>>> lookReplies; // by the look's order
};

// The players on the bus that answer. Each listing asks every player not set
// aside for its status at once, within the listing's deadline, so players that
// never answer cost it one call limit together and then stay aside a while.
// For the current session, the players that can become current are looked at
// (app, metadata, position, status, seekability) as soon as they answer, side
// by side with the round's wait for the silent ones.
class MprisSessions : public MediaSessions
{
public:
    // Players asked at once, at most; those further on in the bus's order
    // wait until silent ones have been set aside.
    static constexpr size_t mostPlayersAsked = 256;
    // Players looked at during a status round, at most; the current one read
    // after the round when it was not among them.
    static constexpr size_t mostLooksAhead = 4;

    // Of the players that answer: one that started playing since the last
    // look; else the player current then, while it answers, paused or not;
    // else the first that plays, else the first. Pausing the current player
    // does not hand the place to another that kept playing beside it.
    MediaReply<MediaSessionRef> currentSession() override;
    MediaReply<std::vector<MediaSessionRef>> allSessions() override;

    // The named player, its calls within a deadline of their own.
    MprisSession sessionNamed (const std::string& busName);

private:
    struct AnsweringPlayer
    {
        std::string busName;
        MediaReply<Variant> status;
        std::vector<MediaReply<Variant>> look; // empty when it was not looked at
    };
    struct Listing
    {
        std::shared_ptr<const BusDeadline> deadline;
        std::vector<AnsweringPlayer> players;
    };

    struct Choice
    {
        std::string current;            // bus name
        std::set<std::string> playing;  // bus names
    };

    // With a last choice, the players that can become current are looked at
    // during the round.
    MediaReply<Listing> answeringPlayers (const std::optional<Choice>& lookAheadFor);
    MediaSessionRef sessionOf (AnsweringPlayer& player, const Listing& listing, MprisSession::FirstLook firstLook);

    Choice lastChoice();
    void remember (Choice choice);

    MprisBus mprisBus;
    SilentPlayers silentPlayers;
    std::mutex choiceLock;
    Choice choice;
};
} // namespace platform
