/*
 * Runs a scripted MPRIS player on a given D-Bus bus, on its own thread with its own GLib main
 * context. It answers method calls and property reads from a State that the test sets. The
 * constructor returns only after that thread has tried to connect, register both interfaces and
 * take the bus name. From then on, the D-Bus callbacks and the test's accessors share the state,
 * the call log and the read tallies under one mutex, with one condition variable signalling
 * startup, new calls and release. hang() makes later callbacks block until release(), and leave()
 * closes the connection so the player drops off the bus.
 */
#include "tests/support/ScriptedMprisPlayer.h"

#include <chrono>

namespace
{
// Introspection data for the two interfaces registered on /org/mpris/MediaPlayer2; it fixes the
// methods and the property types that the vtable callbacks answer.
const char* introspection = R"(
<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" type="x" name="Offset"/></method>
    <method name="SetPosition"><arg direction="in" type="o" name="TrackId"/><arg direction="in" type="x" name="Position"/></method>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";
} // namespace

ScriptedMprisPlayer::ScriptedMprisPlayer (const std::string& busAddress, const std::string& nameSuffix, State initial)
    : state (std::move (initial))
{
    // The bus name is built before the thread starts and captured by value, so run works on its
    // own copies.
    thread = std::thread ([this, busAddress, name = "org.mpris.MediaPlayer2." + nameSuffix] { run (busAddress, name); });
    std::unique_lock hold (lock);
    // Waits until run sets started, whether it succeeded or not, so loop and onBus are settled
    // before any other member is used.
    changed.wait (hold, [this] { return started; });
}

ScriptedMprisPlayer::~ScriptedMprisPlayer()
{
    // A hung callback would keep the loop from reaching the quit, so any hang is released first.
    release();
    // Quitting from the loop's own context, so that a loop not yet running
    // cannot miss it.
    if (loop != nullptr)
        g_main_context_invoke (
            context,
            [] (gpointer l) -> gboolean
            {
                g_main_loop_quit (static_cast<GMainLoop*> (l));
                return G_SOURCE_REMOVE;
            },
            loop);
    thread.join();
}

void ScriptedMprisPlayer::run (std::string busAddress, std::string busName)
{
    context = g_main_context_new();
    // Making this context the thread default ties the connection and its callbacks to this
    // thread's loop.
    g_main_context_push_thread_default (context);
    GError* error = nullptr;
    // The message-bus flag makes the connection register with the bus, so it can then request a
    // well-known name.
    connection = g_dbus_connection_new_for_address_sync (
        busAddress.c_str(),
        static_cast<GDBusConnectionFlags> (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // The filter sees each message as it arrives, before a Get reaches onGetProperty, so arrival
    // times are taken even while the callback is hung.
    if (connection != nullptr)
        g_dbus_connection_add_filter (connection, &onMessage, this, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml (introspection, nullptr);
    // Static, so the table outlives the registration; with no set_property handler, every property
    // is read-only.
    static const GDBusInterfaceVTable vtable { &onMethodCall, &onGetProperty, nullptr, {} };
    bool registered = connection != nullptr;
    // Registers each interface in the XML; the first failure stops the loop and leaves registered
    // false.
    for (int i = 0; registered && node->interfaces[i] != nullptr; ++i)
        registered = g_dbus_connection_register_object (connection, "/org/mpris/MediaPlayer2", node->interfaces[i], &vtable, this,
                                                        nullptr, nullptr)
                  > 0;
    if (registered)
    {
        // Only whether a reply arrives within 5000 ms is used; the result code inside it is not
        // read.
        GVariant* reply = g_dbus_connection_call_sync (connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                       "org.freedesktop.DBus", "RequestName", g_variant_new ("(su)", busName.c_str(), 4u),
                                                       G_VARIANT_TYPE ("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        registered = reply != nullptr;
        if (reply != nullptr)
            g_variant_unref (reply);
    }
    {
        // Set under the lock together with started, so the constructor's wait also publishes loop
        // to the destructor.
        const std::scoped_lock hold (lock);
        onBus = registered;
        started = true;
        if (registered)
            loop = g_main_loop_new (context, FALSE);
    }
    changed.notify_all();
    // Without a registered name no loop exists, and run goes straight to cleanup.
    if (loop != nullptr)
        g_main_loop_run (loop);
    if (connection != nullptr)
    {
        g_dbus_connection_close_sync (connection, nullptr, nullptr);
        g_object_unref (connection);
    }
    if (loop != nullptr)
        g_main_loop_unref (loop);
    if (error != nullptr)
        g_error_free (error);
    g_dbus_node_info_unref (node);
    g_main_context_pop_thread_default (context);
    g_main_context_unref (context);
}

// The change runs under the lock, so a callback never sees a half-applied State.
void ScriptedMprisPlayer::update (const std::function<void (State&)>& change)
{
    const std::scoped_lock hold (lock);
    change (state);
}

ScriptedMprisPlayer::State ScriptedMprisPlayer::current()
{
    const std::scoped_lock hold (lock);
    return state;
}

std::vector<std::string> ScriptedMprisPlayer::calls()
{
    const std::scoped_lock hold (lock);
    return received;
}

int ScriptedMprisPlayer::readsOf (const std::string& property)
{
    const std::scoped_lock hold (lock);
    const auto found = reads.find (property);
    return found == reads.end() ? 0 : found->second;
}

std::vector<std::chrono::steady_clock::time_point> ScriptedMprisPlayer::readsArrivedAt (const std::string& property)
{
    const std::scoped_lock hold (lock);
    const auto found = arrivals.find (property);
    // Arrival times come from onMessage, taken before any hang holds back the reply.
    return found == arrivals.end() ? std::vector<std::chrono::steady_clock::time_point> {} : found->second;
}

GDBusMessage* ScriptedMprisPlayer::onMessage (GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self)
{
    const auto at = std::chrono::steady_clock::now();
    // Only incoming Get calls are timed; every message is returned, so it is passed on rather than
    // consumed.
    if (! incoming || g_dbus_message_get_message_type (message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL
        || g_strcmp0 (g_dbus_message_get_member (message), "Get") != 0)
        return message;
    GVariant* body = g_dbus_message_get_body (message);
    // A Get whose body is not two strings passes through untimed.
    if (body == nullptr || ! g_variant_is_of_type (body, G_VARIANT_TYPE ("(ss)")))
        return message;
    const gchar* property = nullptr;
    // &s borrows the strings from body; the null pointer skips the interface name.
    g_variant_get (body, "(&s&s)", nullptr, &property);
    auto& player = *static_cast<ScriptedMprisPlayer*> (self);
    const std::scoped_lock hold (player.lock);
    // The lock guards arrivals against readsArrivedAt on the test's thread.
    player.arrivals[property].push_back (at);
    return message;
}

bool ScriptedMprisPlayer::waitForCalls (size_t count, int timeoutMs)
{
    std::unique_lock hold (lock);
    // Woken by each notify from onMethodCall; gives false when fewer than count calls arrived
    // within timeoutMs.
    return changed.wait_for (hold, std::chrono::milliseconds (timeoutMs), [&] { return received.size() >= count; });
}

void ScriptedMprisPlayer::hang()
{
    const std::scoped_lock hold (lock);
    // Callbacks already past waitWhileHung go on; only later ones block.
    hung = true;
}

void ScriptedMprisPlayer::release()
{
    {
        const std::scoped_lock hold (lock);
        hung = false;
    }
    // Notifies after unlocking, so each waiter in waitWhileHung can take the lock at once.
    changed.notify_all();
}

void ScriptedMprisPlayer::leave()
{
    GDBusConnection* leaving = nullptr;
    {
        const std::scoped_lock hold (lock);
        // The pointer is copied under the lock and closed outside it, so the close does not hold
        // up callbacks waiting for the lock.
        leaving = connection;
        onBus = false;
    }
    if (leaving != nullptr)
        g_dbus_connection_close_sync (leaving, nullptr, nullptr);
}

void ScriptedMprisPlayer::waitWhileHung()
{
    std::unique_lock hold (lock);
    changed.wait (hold, [this] { return ! hung; });
}

void ScriptedMprisPlayer::onMethodCall (GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
{
    auto& player = *static_cast<ScriptedMprisPlayer*> (self);
    // Blocks while hung, which holds back the D-Bus reply, so the caller sees a stalled player.
    player.waitWhileHung();
    std::string call = method;
    std::string track;
    gint64 position = 0;
    if (call == "SetPosition")
    {
        const gchar* trackId = nullptr;
        // &o borrows the object path; the log entry becomes, for example, "SetPosition /track/1
        // 5000000".
        g_variant_get (parameters, "(&ox)", &trackId, &position);
        track = trackId;
        call += " " + track + " " + std::to_string (position);
    }
    {
        const std::scoped_lock hold (player.lock);
        player.received.push_back (call);
        // As a player does: a position for another track is ignored.
        if (! track.empty() && track == player.state.trackId)
            player.state.positionUs = position;
        if (call == "Play")
            player.state.status = "Playing";
        if (call == "Pause")
            player.state.status = "Paused";
    }
    // Wakes waitForCalls once the call is logged.
    player.changed.notify_all();
    // Each method replies with an empty result, including ones such as Next that change nothing in
    // State.
    g_dbus_method_invocation_return_value (invocation, nullptr);
}

GVariant* ScriptedMprisPlayer::onGetProperty (GDBusConnection*, const gchar*, const gchar*, const gchar* interfaceName,
                                              const gchar* property, GError**, gpointer self)
{
    auto& player = *static_cast<ScriptedMprisPlayer*> (self);
    player.waitWhileHung();
    const std::scoped_lock hold (player.lock);
    // Counted under the lock before the value is built; readsOf sees any property name, including
    // ones answered with false.
    ++player.reads[property];
    return player.propertyValue (interfaceName, property);
}

GVariant* ScriptedMprisPlayer::propertyValue (const std::string& interfaceName, const std::string& property)
{
    // Properties of this interface not named below, such as CanQuit and HasTrackList, read as
    // false.
    if (interfaceName == "org.mpris.MediaPlayer2")
    {
        if (property == "CanRaise")
            return g_variant_new_boolean (state.canRaise);
        if (property == "DesktopEntry")
            return g_variant_new_string (state.desktopEntry.c_str());
        if (property == "Identity")
            return g_variant_new_string ("Scripted player");
        return g_variant_new_boolean (FALSE);
    }
    // Any interface other than org.mpris.MediaPlayer2 is answered as the Player interface.
    if (property == "PlaybackStatus")
        return g_variant_new_string (state.status.c_str());
    if (property == "Position")
        return g_variant_new_int64 (state.positionUs);
    if (property == "Metadata")
    {
        GVariantBuilder builder;
        g_variant_builder_init (&builder, G_VARIANT_TYPE_VARDICT);
        // Metadata always carries the track id, length, title, album and artists; artUrl is added
        // only when set, so a test can script a track without art.
        g_variant_builder_add (&builder, "{sv}", "mpris:trackid", g_variant_new_object_path (state.trackId.c_str()));
        g_variant_builder_add (&builder, "{sv}", "mpris:length", g_variant_new_int64 (state.lengthUs));
        g_variant_builder_add (&builder, "{sv}", "xesam:title", g_variant_new_string (state.title.c_str()));
        g_variant_builder_add (&builder, "{sv}", "xesam:album", g_variant_new_string (state.album.c_str()));
        GVariantBuilder artists;
        g_variant_builder_init (&artists, G_VARIANT_TYPE ("as"));
        for (const auto& artist : state.artists)
            g_variant_builder_add (&artists, "s", artist.c_str());
        g_variant_builder_add (&builder, "{sv}", "xesam:artist", g_variant_builder_end (&artists));
        if (! state.artUrl.empty())
            g_variant_builder_add (&builder, "{sv}", "mpris:artUrl", g_variant_new_string (state.artUrl.c_str()));
        return g_variant_builder_end (&builder);
    }
    // Names not in this map also read as false; CanControl is always true.
    const std::map<std::string, bool> flags { { "CanGoNext", state.canGoNext }, { "CanGoPrevious", state.canGoPrevious },
                                              { "CanPlay", state.canPlay },     { "CanPause", state.canPause },
                                              { "CanSeek", state.canSeek },     { "CanControl", true } };
    const auto found = flags.find (property);
    return g_variant_new_boolean (found != flags.end() && found->second);
}
