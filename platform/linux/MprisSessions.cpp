/*
 * Gives MPRIS players the media-session interface. Each MprisSession reads one player's properties
 * and sends its commands through the shared MprisBus under its listing's BusDeadline, and reports
 * to SilentPlayers a player that let a call with a whole limit time out. MprisSessions asks every
 * player not set aside for PlaybackStatus in one round. Players that play, or were current, also
 * get the five look properties read in that round, so a session made from the listing answers
 * those reads without another call. The current and playing players are remembered between
 * listings under a lock.
 */
#include "platform/linux/MprisSessions.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
constexpr const char* rootInterface = "org.mpris.MediaPlayer2";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
constexpr int64_t ticksPerMicrosecond = 10;
constexpr int64_t ticksFrom1601To1970 = 116444736000000000;
constexpr size_t longestArtUrl = 8192; // a long path, escaped

std::string lowerCase (std::string text)
{
    for (auto& c : text)
        c = static_cast<char> (g_ascii_tolower (c));
    return text;
}

// "org.mpris.MediaPlayer2.chromium.instance42" -> "chromium".
std::string busNameSuffix (const std::string& busName)
{
    // Expects a name longer than the MPRIS root name plus its dot, as playerNames gives. For
    // "org.mpris.MediaPlayer2.spotify" the rest has no dot, so all of "spotify" is kept.
    const auto rest = busName.substr (std::string (rootInterface).size() + 1);
    return rest.substr (0, rest.find ('.'));
}

// At most longestText bytes, never half a character (the bus hands over
// valid UTF-8 only).
std::string cappedText (const gchar* text)
{
    // Moves the cut back while the byte at it is a UTF-8 continuation byte (10xxxxxx), so the kept
    // prefix ends before a character starts. A cut on the second byte of a two-byte character
    // drops that character whole. Text that fits is kept as is.
    const auto length = std::strlen (text);
    auto cut = std::min (length, MprisSession::longestText);
    while (cut < length && cut > 0 && (static_cast<unsigned char> (text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string (text, cut);
}

// Borrows the text with "&s"; a missing key, or one of another type, gives an empty string.
std::string stringEntry (GVariant* dictionary, const char* key)
{
    const gchar* text = nullptr;
    return g_variant_lookup (dictionary, key, "&s", &text) ? cappedText (text) : std::string();
}

std::string objectPathEntry (GVariant* dictionary, const char* key)
{
    const gchar* path = nullptr;
    return g_variant_lookup (dictionary, key, "&o", &path) ? std::string (path) : std::string();
}

// Artists are a list; the first few joined with ", ".
std::string artistsOf (GVariant* metadata)
{
    // A player that sends one plain string instead of a list falls back to the single entry. Each
    // name is capped on its own.
    Variant artists (g_variant_lookup_value (metadata, "xesam:artist", G_VARIANT_TYPE ("as")));
    if (artists == nullptr)
        return stringEntry (metadata, "xesam:artist");
    std::string joined;
    const auto count = std::min (g_variant_n_children (artists.get()), MprisSession::mostArtists);
    for (size_t i = 0; i < count; ++i)
    {
        const gchar* artist = nullptr;
        g_variant_get_child (artists.get(), i, "&s", &artist);
        joined += (i == 0 ? "" : ", ") + cappedText (artist);
    }
    return joined;
}

// Players send the length as any integer type, or a double.
int64_t integerOf (GVariant* value)
{
    // Fractions are cut toward zero, so 215000000.7 becomes 215000000. Doubles beyond ±9e18, which
    // is just inside the int64 range, and non-finite ones give 0, so the cast cannot overflow.
    // uint64 values above INT64_MAX are held at it, and any other type gives 0.
    if (value == nullptr)
        return 0;
    if (g_variant_is_of_type (value, G_VARIANT_TYPE_INT64))
        return g_variant_get_int64 (value);
    if (g_variant_is_of_type (value, G_VARIANT_TYPE_UINT64))
        return static_cast<int64_t> (std::min<guint64> (g_variant_get_uint64 (value), INT64_MAX));
    if (g_variant_is_of_type (value, G_VARIANT_TYPE_INT32))
        return g_variant_get_int32 (value);
    if (g_variant_is_of_type (value, G_VARIANT_TYPE_UINT32))
        return g_variant_get_uint32 (value);
    if (g_variant_is_of_type (value, G_VARIANT_TYPE_DOUBLE))
    {
        const auto d = g_variant_get_double (value);
        return std::isfinite (d) && std::abs (d) < 9.0e18 ? static_cast<int64_t> (d) : 0;
    }
    return 0;
}

int64_t lengthMicrosecondsOf (GVariant* metadata)
{
    Variant length (g_variant_lookup_value (metadata, "mpris:length", nullptr));
    return std::max<int64_t> (0, integerOf (length.get()));
}

// A player that answers with an error refused; one that does not answer failed.
MediaReply<bool> acceptedOrRefused (const MediaReply<Variant>& reply)
{
    // Only timedOut stays a failure; any other failure becomes a successful false.
    if (reply.failed())
        return reply.failureCode == mediaFailure::timedOut ? MediaReply<bool>::failure (reply.failureCode) : MediaReply<bool> { false, 0 };
    return { true, 0 };
}

bool timedOut (const MediaReply<Variant>& reply)
{
    return reply.failureCode == mediaFailure::timedOut;
}

bool timedOut (const std::vector<MediaReply<Variant>>& replies)
{
    return std::any_of (replies.begin(), replies.end(), [] (const auto& reply) { return timedOut (reply); });
}

// What a look at a player reads: enough for a now-playing record or a seek.
constexpr std::pair<const char*, const char*> lookProperties[] {
    { rootInterface, "DesktopEntry" },     { playerInterface, "Metadata" }, { playerInterface, "Position" },
    { playerInterface, "PlaybackStatus" }, { playerInterface, "CanSeek" },
};

// Follows the order of lookProperties, which indexInLook and the look offsets in answeringPlayers
// rely on.
std::vector<MprisBus::PropertyRequest> lookRequests (const std::string& busName)
{
    std::vector<MprisBus::PropertyRequest> requests;
    for (const auto& [interfaceName, name] : lookProperties)
        requests.push_back ({ busName, interfaceName, name });
    return requests;
}

// Compares contents, not pointers, so any copy of a look property's names finds its place among
// the look's replies.
std::optional<size_t> indexInLook (const char* interfaceName, const char* name)
{
    for (size_t i = 0; i < std::size (lookProperties); ++i)
        if (std::strcmp (lookProperties[i].first, interfaceName) == 0 && std::strcmp (lookProperties[i].second, name) == 0)
            return i;
    return std::nullopt;
}

MediaPlaybackStatus statusNamed (const std::string& name)
{
    if (name == "Playing")
        return MediaPlaybackStatus::playing;
    if (name == "Paused")
        return MediaPlaybackStatus::paused;
    if (name == "Stopped")
        return MediaPlaybackStatus::stopped;
    return MediaPlaybackStatus::closed;
}

// A failed reply has no value, and a non-string one is not looked into, so both read as not
// playing.
bool saysPlaying (const MediaReply<Variant>& status)
{
    auto* value = status.value.get();
    return value != nullptr && g_variant_is_of_type (value, G_VARIANT_TYPE_STRING)
        && statusNamed (g_variant_get_string (value, nullptr)) == MediaPlaybackStatus::playing;
}

// Wall-clock time in 100-nanosecond ticks (10 per microsecond), offset so that Unix time zero
// becomes ticksFrom1601To1970.
int64_t nowIn1601Ticks()
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds> (sinceEpoch).count() * ticksPerMicrosecond + ticksFrom1601To1970;
}

// The size check keeps the compare inside the bytes. Each signature char is compared as an
// unsigned byte, so values above 0x7F match.
bool startsWith (const std::vector<uint8_t>& bytes, size_t offset, std::string_view signature)
{
    return bytes.size() >= offset + signature.size()
        && std::equal (signature.begin(), signature.end(), bytes.begin() + static_cast<std::ptrdiff_t> (offset),
                       [] (char s, uint8_t b) { return static_cast<uint8_t> (s) == b; });
}

// For WebP, the four bytes between RIFF and WEBP are not checked.
bool isPicture (const std::vector<uint8_t>& bytes)
{
    using namespace std::string_view_literals;
    return startsWith (bytes, 0, "\xFF\xD8\xFF"sv) || startsWith (bytes, 0, "\x89PNG\r\n\x1A\n"sv) || startsWith (bytes, 0, "GIF87a"sv)
        || startsWith (bytes, 0, "GIF89a"sv) || (startsWith (bytes, 0, "RIFF"sv) && startsWith (bytes, 8, "WEBP"sv));
}

// An empty file, one over largestArtwork bytes, or anything not regular is refused.
bool isSmallRegularFile (const struct stat& status)
{
    return S_ISREG (status.st_mode) && status.st_size > 0 && static_cast<uint64_t> (status.st_size) <= MprisSession::largestArtwork;
}

// Reads a whole open file of the size it had; empty when it has grown since
// or cannot be read.
std::vector<uint8_t> readSmallFile (int descriptor, size_t size)
{
    // Asks for one byte more than the size. A file that grew fills that byte, so filled exceeds
    // size and the result is empty: for size 1000 and a file now 1001 bytes long, filled is 1001.
    // A file that shrank gives what was there, and an interrupted read is retried.
    std::vector<uint8_t> bytes (size + 1);
    size_t filled = 0;
    while (filled < bytes.size())
    {
        const auto got = ::read (descriptor, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {};
        if (got == 0)
            break;
        filled += static_cast<size_t> (got);
    }
    if (filled > size)
        return {};
    bytes.resize (filled);
    return bytes;
}

// The picture a player names: only a small regular file that starts like a
// JPEG, PNG, GIF or WebP picture; anything else gives no picture. A FIFO or
// device is never opened, and nothing here waits for a writer.
std::vector<uint8_t> readArtworkFile (const std::string& fileUrl)
{
    // The path is stat'ed first so that a FIFO or device is refused without being opened. A URI
    // that g_filename_from_uri cannot turn into a local path gives nothing.
    gchar* path = g_filename_from_uri (fileUrl.c_str(), nullptr, nullptr);
    if (path == nullptr)
        return {};
    const std::string filePath (path);
    g_free (path);
    struct stat named {};
    if (::stat (filePath.c_str(), &named) != 0 || ! isSmallRegularFile (named))
        return {};
    // O_NONBLOCK keeps the open from waiting if a FIFO was put at the path after the stat.
    const int descriptor = ::open (filePath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return {};
    struct stat opened {};
    std::vector<uint8_t> bytes;
    // The same file that was checked: a path swapped in between gives nothing.
    if (::fstat (descriptor, &opened) == 0 && isSmallRegularFile (opened) && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
        bytes = readSmallFile (descriptor, static_cast<size_t> (opened.st_size));
    ::close (descriptor);
    return isPicture (bytes) ? bytes : std::vector<uint8_t> {};
}
} // namespace

namespace
{
// Desktop entries of the players whose Windows app ids the page and the
// player commands know.
const std::map<std::string, std::string>& windowsAppIds()
{
    // Built once on first use. The keys are lower case because both lookups lower their key first.
    static const std::map<std::string, std::string> ids {
        { "spotify", "Spotify.exe" },      { "tidal", "TIDAL.exe" },          { "tidal-hifi", "TIDAL.exe" },
        { "applemusic", "AppleMusic.exe" }, { "apple-music", "AppleMusic.exe" }, { "chromium", "chrome.exe" },
        { "chromium-browser", "chrome.exe" }, { "chrome", "chrome.exe" },       { "google-chrome", "chrome.exe" },
        { "firefox", "firefox.exe" },      { "firefox-esr", "firefox.exe" },  { "microsoft-edge", "msedge.exe" },
        { "msedge", "msedge.exe" },        { "brave", "brave.exe" },          { "brave-browser", "brave.exe" },
        { "opera", "opera.exe" },          { "vivaldi", "vivaldi.exe" },      { "vivaldi-stable", "vivaldi.exe" },
    };
    return ids;
}
} // namespace

// Tries the lowered desktop entry, then the lowered bus-name suffix: an empty entry from
// "org.mpris.MediaPlayer2.spotify" gives "Spotify.exe". With no match, the entry is returned with
// its case kept, or the suffix when the entry is empty.
std::string mprisAppId (const std::string& desktopEntry, const std::string& busName)
{
    const auto& ids = windowsAppIds();
    const auto suffix = busNameSuffix (busName);
    for (const auto& key : { lowerCase (desktopEntry), lowerCase (suffix) })
        if (const auto found = ids.find (key); found != ids.end())
            return found->second;
    return desktopEntry.empty() ? suffix : desktopEntry;
}

// Returns the desktop entries mapped to the id in the map's sorted order, then the id without
// ".exe" unless it is already there. "chrome.exe" gives chrome, chromium, chromium-browser and
// google-chrome; "vlc" gives just vlc. An empty id gives none.
std::vector<std::string> mprisProgramNames (std::string_view lowerCaseAppId)
{
    constexpr std::string_view windowsExtension = ".exe";
    std::vector<std::string> names;
    for (const auto& [entry, id] : windowsAppIds())
        if (lowerCase (id) == lowerCaseAppId)
            names.push_back (entry);
    auto plain = lowerCaseAppId;
    if (plain.ends_with (windowsExtension))
        plain.remove_suffix (windowsExtension.size());
    if (! plain.empty() && std::find (names.begin(), names.end(), plain) == names.end())
        names.emplace_back (plain);
    return names;
}

// Only readTogether arms lookToRead, so the first look property read fetches all five in one
// round.
MprisSession::MprisSession (MprisBus& b, SilentPlayers& s, std::string name, std::shared_ptr<const BusDeadline> taskDeadline,
                            FirstLook firstLook)
    : bus (b), silent (s), busName (std::move (name)), deadline (std::move (taskDeadline)),
      lookToRead (firstLook == FirstLook::readTogether)
{
}

// The whole limit is checked before the call. A call cut short by the deadline says nothing of the
// player, so only a timeout under a whole limit marks the player missed.
template <typename Ask>
auto MprisSession::noted (Ask ask)
{
    const bool wholeLimit = deadline->leavesWholeCall (MprisBus::callTimeoutMs);
    auto reply = ask();
    if (wholeLimit && timedOut (reply))
        silent.missed (busName, SilentPlayers::Clock::now());
    return reply;
}

// Properties outside the look get nullopt and go to the bus. The exchange reads the look only
// once. Each reply is handed out once and then cleared, so a second read of the same property asks
// the bus again.
std::optional<MediaReply<Variant>> MprisSession::fromLook (const char* interfaceName, const char* name)
{
    const auto index = indexInLook (interfaceName, name);
    if (! index)
        return std::nullopt;
    if (std::exchange (lookToRead, false))
        readLook();
    if (*index >= lookReplies.size())
        return std::nullopt;
    return std::exchange (lookReplies[*index], std::nullopt);
}

void MprisSession::readLook()
{
    takeLook (noted ([&] { return bus.properties (*deadline, lookRequests (busName)); }));
}

// Clears lookToRead so that a look handed in from the listing is not read a second time.
void MprisSession::takeLook (std::vector<MediaReply<Variant>> replies)
{
    lookToRead = false;
    lookReplies.assign (std::make_move_iterator (replies.begin()), std::make_move_iterator (replies.end()));
}

MediaReply<Variant> MprisSession::call (const char* interfaceName, const char* method, GVariant* parameters)
{
    return noted ([&] { return bus.call (*deadline, busName, objectPath, interfaceName, method, parameters, nullptr); });
}

MediaReply<Variant> MprisSession::property (const char* interfaceName, const char* name)
{
    if (auto looked = fromLook (interfaceName, name))
        return std::move (*looked);
    return noted ([&] { return bus.property (*deadline, busName, interfaceName, name); });
}

MediaReply<Variant> MprisSession::playerProperty (const char* name)
{
    return property (playerInterface, name);
}

// The reply, failure included, is kept for the session's life, so title, artwork, timeline and
// seek share one read. A value that is not a string-keyed dictionary becomes malformed.
const MediaReply<Variant>& MprisSession::metadata()
{
    if (! metadataReply)
    {
        auto reply = playerProperty ("Metadata");
        if (! reply.failed() && ! g_variant_is_of_type (reply.value.get(), G_VARIANT_TYPE_VARDICT))
            reply = MediaReply<Variant>::failure (mediaFailure::malformed);
        metadataReply = std::move (reply);
    }
    return *metadataReply;
}

// A value that is not a boolean reads as false rather than as a failure.
MediaReply<bool> MprisSession::flag (const char* interfaceName, const char* name)
{
    const auto value = property (interfaceName, name);
    if (value.failed())
        return MediaReply<bool>::failure (value.failureCode);
    return { g_variant_is_of_type (value.value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean (value.value.get()), 0 };
}

// Without the capability, the flag's own reply is returned, and the floating parameters are sunk
// and released, since no call consumes them.
MediaReply<bool> MprisSession::commandIf (const char* capability, const char* method, GVariant* parameters)
{
    const auto capable = flag (playerInterface, capability);
    if (capable.failed() || ! capable.value)
    {
        if (parameters != nullptr)
            g_variant_unref (g_variant_ref_sink (parameters));
        return capable;
    }
    return acceptedOrRefused (call (playerInterface, method, parameters));
}

// Only a timeout fails. An error or a non-string entry leaves the entry empty, so the id comes
// from the bus name.
MediaReply<std::string> MprisSession::sourceAppUserModelId()
{
    const auto entry = property (rootInterface, "DesktopEntry");
    if (entry.failed() && entry.failureCode == mediaFailure::timedOut)
        return MediaReply<std::string>::failure (entry.failureCode);
    std::string desktopEntry;
    if (! entry.failed() && g_variant_is_of_type (entry.value.get(), G_VARIANT_TYPE_STRING))
        desktopEntry = cappedText (g_variant_get_string (entry.value.get(), nullptr));
    return { mprisAppId (desktopEntry, busName), 0 };
}

MediaReply<MediaProperties> MprisSession::mediaProperties()
{
    const auto& read = metadata();
    if (read.failed())
        return MediaReply<MediaProperties>::failure (read.failureCode);
    auto* dictionary = read.value.get();
    return { { stringEntry (dictionary, "xesam:title"), artistsOf (dictionary), stringEntry (dictionary, "xesam:album") }, 0 };
}

// A missing, non-file or over-long URL is a success with no picture, as is a file that
// readArtworkFile rejects.
MediaReply<std::vector<uint8_t>> MprisSession::thumbnail()
{
    const auto& read = metadata();
    if (read.failed())
        return MediaReply<std::vector<uint8_t>>::failure (read.failureCode);
    // A cut name would name another file: a name too long is no picture.
    const gchar* artUrl = nullptr;
    if (! g_variant_lookup (read.value.get(), "mpris:artUrl", "&s", &artUrl) || ! g_str_has_prefix (artUrl, "file://")
        || std::strlen (artUrl) > longestArtUrl)
        return { {}, 0 };
    return { readArtworkFile (artUrl), 0 };
}

// Metadata is read before Position. Microseconds become ticks ×10, so a Position of 90000000 gives
// 900000000 ticks; a negative position is held at 0.
MediaReply<MediaTimeline> MprisSession::timeline()
{
    const auto& read = metadata();
    if (read.failed())
        return MediaReply<MediaTimeline>::failure (read.failureCode);
    const auto position = playerProperty ("Position");
    if (position.failed())
        return MediaReply<MediaTimeline>::failure (position.failureCode);
    MediaTimeline timeline;
    timeline.positionTicks = std::max<int64_t> (0, integerOf (position.value.get())) * ticksPerMicrosecond;
    timeline.endTimeTicks = lengthMicrosecondsOf (read.value.get()) * ticksPerMicrosecond;
    timeline.lastUpdatedTicks = nowIn1601Ticks();
    return { timeline, 0 };
}

MediaReply<MediaPlaybackStatus> MprisSession::status()
{
    const auto value = playerProperty ("PlaybackStatus");
    if (value.failed())
        return MediaReply<MediaPlaybackStatus>::failure (value.failureCode);
    if (! g_variant_is_of_type (value.value.get(), G_VARIANT_TYPE_STRING))
        return MediaReply<MediaPlaybackStatus>::failure (mediaFailure::malformed);
    return { statusNamed (g_variant_get_string (value.value.get(), nullptr)), 0 };
}

MediaReply<MediaPlaybackInfo> MprisSession::playbackInfo()
{
    const auto current = status();
    if (current.failed())
        return MediaReply<MediaPlaybackInfo>::failure (current.failureCode);
    const auto canSeek = flag (playerInterface, "CanSeek");
    if (canSeek.failed())
        return MediaReply<MediaPlaybackInfo>::failure (canSeek.failureCode);
    return { { current.value, canSeek.value }, 0 };
}

MediaReply<bool> MprisSession::tryPlay()
{
    return commandIf ("CanPlay", "Play");
}

MediaReply<bool> MprisSession::tryPause()
{
    return commandIf ("CanPause", "Pause");
}

MediaReply<bool> MprisSession::trySkipNext()
{
    return commandIf ("CanGoNext", "Next");
}

MediaReply<bool> MprisSession::trySkipPrevious()
{
    return commandIf ("CanGoPrevious", "Previous");
}

// Ticks become microseconds by integer division, so 123 ticks seek to 12 µs.
MediaReply<bool> MprisSession::tryChangePlaybackPosition (int64_t ticks)
{
    const auto& read = metadata();
    if (read.failed())
        return MediaReply<bool>::failure (read.failureCode);
    const auto trackId = objectPathEntry (read.value.get(), "mpris:trackid");
    if (trackId.empty())
        return { false, 0 }; // the position cannot be set without the track's id
    return commandIf ("CanSeek", "SetPosition", g_variant_new ("(ox)", trackId.c_str(), static_cast<gint64> (ticks / ticksPerMicrosecond)));
}

MediaReply<bool> MprisSession::canRaise()
{
    return flag (rootInterface, "CanRaise");
}

// A player that cannot raise gets no call, and its flag reply, false or a failure, is returned.
MediaReply<bool> MprisSession::raise()
{
    const auto capable = canRaise();
    if (capable.failed() || ! capable.value)
        return capable;
    return acceptedOrRefused (call (rootInterface, "Raise", nullptr));
}

MediaReply<MprisSessions::Listing> MprisSessions::answeringPlayers (const std::optional<Choice>& lookAheadFor)
{
    // One deadline for the listing and for everything asked of its sessions.
    Listing listing { std::make_shared<const BusDeadline>(), {} };
    const auto names = mprisBus.playerNames (*listing.deadline);
    if (names.failed())
        return MediaReply<Listing>::failure (names.failureCode);
    silentPlayers.keepOnly (names.value);

    std::vector<std::string> asked;
    const auto now = SilentPlayers::Clock::now();
    // Set-aside players are skipped and do not use up mostPlayersAsked.
    for (const auto& name : names.value)
        if (asked.size() < mostPlayersAsked && ! silentPlayers.isSetAside (name, now))
            asked.push_back (name);

    // A round that a slow listing left short says nothing of the players.
    const bool wholeLimit = listing.deadline->leavesWholeCall (MprisBus::callTimeoutMs);
    std::vector<MprisBus::PropertyRequest> requests;
    for (const auto& name : asked)
        requests.push_back ({ name, playerInterface, "PlaybackStatus" });
    // The players that can become current are looked at as soon as they
    // answer, while the round still waits for the others.
    std::vector<std::optional<size_t>> lookAt (asked.size()); // where each look's replies start
    size_t looks = 0;
    // Runs from the reply callback of each first request. A look is asked only when looking ahead,
    // below mostLooksAhead, and for a player that answers playing or was last current. Follow-up
    // replies come after the asked.size() status replies, five per look in the order asked: with
    // three players, the second look starts at 3 + 1 × 5 = 8.
    const auto lookAhead = [&] (size_t i, const MediaReply<Variant>& status) {
        if (! lookAheadFor || looks == mostLooksAhead || status.failed() || ! (saysPlaying (status) || asked[i] == lookAheadFor->current))
            return std::vector<MprisBus::PropertyRequest> {};
        lookAt[i] = asked.size() + looks++ * std::size (lookProperties);
        return lookRequests (asked[i]);
    };
    auto statuses = mprisBus.properties (*listing.deadline, requests, lookAhead);
    const auto answeredAt = SilentPlayers::Clock::now();
    for (size_t i = 0; i < asked.size(); ++i)
    {
        // A timeout marks the player missed only if the round had a whole limit, and either way
        // the player is left out. An error answer counts as answered but is not listed.
        if (statuses[i].failureCode == mediaFailure::timedOut)
        {
            if (wholeLimit)
                silentPlayers.missed (asked[i], answeredAt);
            continue;
        }
        silentPlayers.answered (asked[i]);
        if (statuses[i].failed()) // an error answer: gone, or no player after all
            continue;
        std::vector<MediaReply<Variant>> look;
        if (lookAt[i])
            std::move (statuses.begin() + static_cast<std::ptrdiff_t> (*lookAt[i]),
                       statuses.begin() + static_cast<std::ptrdiff_t> (*lookAt[i] + std::size (lookProperties)), std::back_inserter (look));
        listing.players.push_back ({ std::move (asked[i]), std::move (statuses[i]), std::move (look) });
    }
    return { std::move (listing), 0 };
}

// Sessions share the listing's deadline, so their calls draw on the same budget. A look read ahead
// is moved in and answers the first reads.
MediaSessionRef MprisSessions::sessionOf (AnsweringPlayer& player, const Listing& listing, MprisSession::FirstLook firstLook)
{
    auto session = std::make_shared<MprisSession> (mprisBus, silentPlayers, player.busName, listing.deadline, firstLook);
    if (! player.look.empty())
        session->takeLook (std::move (player.look));
    return session;
}

MprisSession MprisSessions::sessionNamed (const std::string& busName)
{
    return MprisSession (mprisBus, silentPlayers, busName);
}

// Prefers a player that plays now but did not last time, then the last current one if it still
// answers, then the first playing, then the first answering. If A played and was current, and A
// and B play now, B is chosen. No answering player gives a null session with no failure.
MediaReply<MediaSessionRef> MprisSessions::currentSession()
{
    const auto last = lastChoice();
    auto listing = answeringPlayers (last);
    if (listing.failed())
        return MediaReply<MediaSessionRef>::failure (listing.failureCode);
    auto& players = listing.value.players;
    Choice now;
    AnsweringPlayer *started = nullptr, *kept = nullptr, *firstPlaying = nullptr;
    for (auto& player : players)
    {
        if (saysPlaying (player.status))
        {
            now.playing.insert (player.busName);
            if (firstPlaying == nullptr)
                firstPlaying = &player;
            if (started == nullptr && ! last.playing.contains (player.busName))
                started = &player;
        }
        if (player.busName == last.current)
            kept = &player;
    }
    auto* current = started ? started : kept ? kept : firstPlaying;
    if (current == nullptr && ! players.empty())
        current = &players.front();
    now.current = current ? current->busName : std::string();
    // Everyone playing now is remembered, so next time only players that start afterwards count as
    // started.
    remember (std::move (now));
    return { current ? sessionOf (*current, listing.value, MprisSession::FirstLook::readTogether) : nullptr, 0 };
}

MprisSessions::Choice MprisSessions::lastChoice()
{
    const std::lock_guard guard (choiceLock);
    return choice;
}

void MprisSessions::remember (Choice latest)
{
    const std::lock_guard guard (choiceLock);
    choice = std::move (latest);
}

// No look ahead here, so each session asks for its properties one call at a time.
MediaReply<std::vector<MediaSessionRef>> MprisSessions::allSessions()
{
    auto listing = answeringPlayers (std::nullopt);
    if (listing.failed())
        return MediaReply<std::vector<MediaSessionRef>>::failure (listing.failureCode);
    std::vector<MediaSessionRef> sessions;
    for (auto& player : listing.value.players)
        sessions.push_back (sessionOf (player, listing.value, MprisSession::FirstLook::readAlone));
    return { std::move (sessions), 0 };
}
} // namespace platform
