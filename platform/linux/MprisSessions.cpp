#include "platform/linux/MprisSessions.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>

namespace platform
{
namespace
{
constexpr const char* rootInterface = "org.mpris.MediaPlayer2";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
constexpr int64_t ticksPerMicrosecond = 10;
constexpr int64_t ticksFrom1601To1970 = 116444736000000000;
constexpr std::streamsize largestArtwork = 16 * 1024 * 1024;

std::string lowerCase (std::string text)
{
    for (auto& c : text)
        c = static_cast<char> (g_ascii_tolower (c));
    return text;
}

// "org.mpris.MediaPlayer2.chromium.instance42" -> "chromium".
std::string busNameSuffix (const std::string& busName)
{
    const auto rest = busName.substr (std::string (rootInterface).size() + 1);
    return rest.substr (0, rest.find ('.'));
}

std::string stringEntry (GVariant* dictionary, const char* key)
{
    const gchar* text = nullptr;
    return g_variant_lookup (dictionary, key, "&s", &text) ? std::string (text) : std::string();
}

std::string objectPathEntry (GVariant* dictionary, const char* key)
{
    const gchar* path = nullptr;
    return g_variant_lookup (dictionary, key, "&o", &path) ? std::string (path) : std::string();
}

// Artists are a list; joined with ", ".
std::string artistsOf (GVariant* metadata)
{
    Variant artists (g_variant_lookup_value (metadata, "xesam:artist", G_VARIANT_TYPE ("as")));
    if (artists == nullptr)
        return stringEntry (metadata, "xesam:artist");
    std::string joined;
    GVariantIter iter;
    const gchar* artist = nullptr;
    g_variant_iter_init (&iter, artists.get());
    while (g_variant_iter_next (&iter, "&s", &artist))
        joined += (joined.empty() ? "" : ", ") + std::string (artist);
    return joined;
}

// Players send the length as any integer type, or a double.
int64_t integerOf (GVariant* value)
{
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
    if (reply.failed())
        return reply.failureCode == mediaFailure::timedOut ? MediaReply<bool>::failure (reply.failureCode) : MediaReply<bool> { false, 0 };
    return { true, 0 };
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

int64_t nowIn1601Ticks()
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds> (sinceEpoch).count() * ticksPerMicrosecond + ticksFrom1601To1970;
}

MediaReply<std::vector<uint8_t>> readFile (const std::string& fileUrl)
{
    gchar* path = g_filename_from_uri (fileUrl.c_str(), nullptr, nullptr);
    if (path == nullptr)
        return MediaReply<std::vector<uint8_t>>::failure (mediaFailure::malformed);
    std::ifstream file (path, std::ios::binary);
    g_free (path);
    if (! file)
        return MediaReply<std::vector<uint8_t>>::failure (mediaFailure::unavailable);
    std::vector<uint8_t> bytes;
    std::vector<char> chunk (64 * 1024);
    while (file.read (chunk.data(), static_cast<std::streamsize> (chunk.size())) || file.gcount() > 0)
    {
        bytes.insert (bytes.end(), chunk.begin(), chunk.begin() + file.gcount());
        if (static_cast<std::streamsize> (bytes.size()) > largestArtwork)
            return MediaReply<std::vector<uint8_t>>::failure (mediaFailure::malformed);
    }
    return { std::move (bytes), 0 };
}
} // namespace

std::string mprisAppId (const std::string& desktopEntry, const std::string& busName)
{
    static const std::map<std::string, std::string> windowsIds {
        { "spotify", "Spotify.exe" },      { "tidal", "TIDAL.exe" },          { "tidal-hifi", "TIDAL.exe" },
        { "applemusic", "AppleMusic.exe" }, { "apple-music", "AppleMusic.exe" }, { "chromium", "chrome.exe" },
        { "chromium-browser", "chrome.exe" }, { "chrome", "chrome.exe" },       { "google-chrome", "chrome.exe" },
        { "firefox", "firefox.exe" },      { "firefox-esr", "firefox.exe" },  { "microsoft-edge", "msedge.exe" },
        { "msedge", "msedge.exe" },        { "brave", "brave.exe" },          { "brave-browser", "brave.exe" },
        { "opera", "opera.exe" },          { "vivaldi", "vivaldi.exe" },      { "vivaldi-stable", "vivaldi.exe" },
    };
    const auto suffix = busNameSuffix (busName);
    for (const auto& key : { lowerCase (desktopEntry), lowerCase (suffix) })
        if (const auto found = windowsIds.find (key); found != windowsIds.end())
            return found->second;
    return desktopEntry.empty() ? suffix : desktopEntry;
}

MprisSession::MprisSession (MprisBus& b, std::string name) : bus (b), busName (std::move (name))
{
}

MediaReply<Variant> MprisSession::playerProperty (const char* name)
{
    return bus.property (busName, playerInterface, name);
}

MediaReply<bool> MprisSession::flag (const char* interfaceName, const char* name)
{
    const auto value = bus.property (busName, interfaceName, name);
    if (value.failed())
        return MediaReply<bool>::failure (value.failureCode);
    return { g_variant_is_of_type (value.value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean (value.value.get()), 0 };
}

MediaReply<bool> MprisSession::commandIf (const char* capability, const char* method, GVariant* parameters)
{
    const auto capable = flag (playerInterface, capability);
    if (capable.failed() || ! capable.value)
    {
        if (parameters != nullptr)
            g_variant_unref (g_variant_ref_sink (parameters));
        return capable;
    }
    return acceptedOrRefused (bus.call (busName, objectPath, playerInterface, method, parameters, nullptr));
}

MediaReply<std::string> MprisSession::sourceAppUserModelId()
{
    const auto entry = bus.property (busName, rootInterface, "DesktopEntry");
    if (entry.failed() && entry.failureCode == mediaFailure::timedOut)
        return MediaReply<std::string>::failure (entry.failureCode);
    std::string desktopEntry;
    if (! entry.failed() && g_variant_is_of_type (entry.value.get(), G_VARIANT_TYPE_STRING))
        desktopEntry = g_variant_get_string (entry.value.get(), nullptr);
    return { mprisAppId (desktopEntry, busName), 0 };
}

MediaReply<MediaProperties> MprisSession::mediaProperties()
{
    const auto metadata = playerProperty ("Metadata");
    if (metadata.failed())
        return MediaReply<MediaProperties>::failure (metadata.failureCode);
    auto* dictionary = metadata.value.get();
    if (! g_variant_is_of_type (dictionary, G_VARIANT_TYPE_VARDICT))
        return MediaReply<MediaProperties>::failure (mediaFailure::malformed);
    return { { stringEntry (dictionary, "xesam:title"), artistsOf (dictionary), stringEntry (dictionary, "xesam:album") }, 0 };
}

MediaReply<std::vector<uint8_t>> MprisSession::thumbnail()
{
    const auto metadata = playerProperty ("Metadata");
    if (metadata.failed())
        return MediaReply<std::vector<uint8_t>>::failure (metadata.failureCode);
    if (! g_variant_is_of_type (metadata.value.get(), G_VARIANT_TYPE_VARDICT))
        return MediaReply<std::vector<uint8_t>>::failure (mediaFailure::malformed);
    const auto artUrl = stringEntry (metadata.value.get(), "mpris:artUrl");
    if (! g_str_has_prefix (artUrl.c_str(), "file://"))
        return { {}, 0 };
    return readFile (artUrl);
}

MediaReply<MediaTimeline> MprisSession::timeline()
{
    const auto metadata = playerProperty ("Metadata");
    if (metadata.failed())
        return MediaReply<MediaTimeline>::failure (metadata.failureCode);
    const auto position = playerProperty ("Position");
    if (position.failed())
        return MediaReply<MediaTimeline>::failure (position.failureCode);
    if (! g_variant_is_of_type (metadata.value.get(), G_VARIANT_TYPE_VARDICT))
        return MediaReply<MediaTimeline>::failure (mediaFailure::malformed);
    MediaTimeline timeline;
    timeline.positionTicks = std::max<int64_t> (0, integerOf (position.value.get())) * ticksPerMicrosecond;
    timeline.endTimeTicks = lengthMicrosecondsOf (metadata.value.get()) * ticksPerMicrosecond;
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

MediaReply<bool> MprisSession::tryChangePlaybackPosition (int64_t ticks)
{
    const auto metadata = playerProperty ("Metadata");
    if (metadata.failed())
        return MediaReply<bool>::failure (metadata.failureCode);
    if (! g_variant_is_of_type (metadata.value.get(), G_VARIANT_TYPE_VARDICT))
        return MediaReply<bool>::failure (mediaFailure::malformed);
    const auto trackId = objectPathEntry (metadata.value.get(), "mpris:trackid");
    if (trackId.empty())
        return { false, 0 }; // the position cannot be set without the track's id
    return commandIf ("CanSeek", "SetPosition", g_variant_new ("(ox)", trackId.c_str(), static_cast<gint64> (ticks / ticksPerMicrosecond)));
}

MediaReply<bool> MprisSession::canRaise()
{
    return flag (rootInterface, "CanRaise");
}

MediaReply<bool> MprisSession::raise()
{
    const auto capable = canRaise();
    if (capable.failed() || ! capable.value)
        return capable;
    return acceptedOrRefused (bus.call (busName, objectPath, rootInterface, "Raise", nullptr, nullptr));
}

MediaReply<MediaSessionRef> MprisSessions::currentSession()
{
    auto sessions = allSessions();
    if (sessions.failed())
        return MediaReply<MediaSessionRef>::failure (sessions.failureCode);
    for (const auto& session : sessions.value)
    {
        const auto status = static_cast<MprisSession&> (*session).status();
        if (! status.failed() && status.value == MediaPlaybackStatus::playing)
            return { session, 0 };
    }
    return { sessions.value.empty() ? nullptr : sessions.value.front(), 0 };
}

MediaReply<std::vector<MediaSessionRef>> MprisSessions::allSessions()
{
    const auto names = mprisBus.playerNames();
    if (names.failed())
        return MediaReply<std::vector<MediaSessionRef>>::failure (names.failureCode);
    std::vector<MediaSessionRef> sessions;
    for (const auto& name : names.value)
        sessions.push_back (std::make_shared<MprisSession> (mprisBus, name));
    return { std::move (sessions), 0 };
}
} // namespace platform
