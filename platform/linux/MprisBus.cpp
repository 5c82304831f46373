/*
 * Makes the D-Bus calls of the media sessions over one private session-bus connection, kept under
 * a mutex and made again when the bus address changes or the connection closed. A single call runs
 * synchronously, with its limit cut to what the shared BusDeadline leaves. A batch of property
 * reads is sent asynchronously on a fresh thread-default main context, which is iterated until
 * every call has a reply or has timed out; a reply may add follow-up reads to the same batch. A
 * watchdog thread bounds the blocking connect, and GLib errors become timedOut or unavailable
 * codes.
 */
#include "platform/linux/MprisBus.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace platform
{
namespace
{
constexpr const char* playerPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* playerObjectPath = "/org/mpris/MediaPlayer2";

// Its field is passed as a GError out-parameter, and whatever error the call left is freed on
// every return path.
struct ErrorHolder
{
    GError* error = nullptr;
    ~ErrorHolder()
    {
        if (error != nullptr)
            g_error_free (error);
    }
};

// Cancels a blocking GLib call that has not finished within the limit.
class CancelAfter
{
public:
    // The watchdog thread starts here and waits up to timeoutMs for `done`. If the wait runs out
    // first, it cancels the cancellable, and the blocking GLib call it guards returns with a
    // cancelled error. The thread uses lock, changed and done, so it must stay declared after
    // them.
    CancelAfter (GCancellable* cancellable, int timeoutMs)
        : watchdog ([this, cancellable, timeoutMs]
                    {
                        std::unique_lock hold (lock);
                        if (! changed.wait_for (hold, std::chrono::milliseconds (timeoutMs), [this] { return done; }))
                            g_cancellable_cancel (cancellable);
                    })
    {
    }

    // Setting done under the lock before notifying means the watchdog either sees it in its
    // predicate or is woken by it. The join keeps the cancel from running after the caller
    // released the cancellable.
    ~CancelAfter()
    {
        {
            const std::scoped_lock hold (lock);
            done = true;
        }
        changed.notify_all();
        watchdog.join();
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    std::thread watchdog;
};

// A Get reply is a tuple around one variant. "(v)" takes out the inner value as a new reference
// that Variant owns, and the reply stays the caller's to release.
MediaReply<Variant> unboxedProperty (GVariant* reply)
{
    GVariant* boxed = nullptr;
    g_variant_get (reply, "(v)", &boxed);
    return { Variant (boxed), 0 };
}

// The property calls of one round, asked side by side on the calling
// thread's own main context, each within what the deadline leaves of a
// call's limit; a reply to one of the first requests may ask for more.
class PropertyRound
{
public:
    PropertyRound (GDBusConnection* b, const BusDeadline& d, size_t first, const MprisBus::FollowUp& f)
        : bus (b), deadline (d), firstRequests (first), followUp (f)
    {
    }

    // The slot is made before the call, so its index stays the request's place in the results.
    // With no time left, the slot gets timedOut and nothing is sent or counted; otherwise the call
    // gets min(remaining, callTimeoutMs), and collect frees its Pending.
    void ask (const MprisBus::PropertyRequest& request)
    {
        const auto index = replies.size();
        replies.emplace_back();
        const auto timeoutMs = deadline.remainingMs (MprisBus::callTimeoutMs);
        if (timeoutMs == 0)
        {
            replies[index] = MediaReply<Variant>::failure (mediaFailure::timedOut);
            return;
        }
        g_dbus_connection_call (bus, request.busName.c_str(), playerObjectPath, "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new ("(ss)", request.interfaceName, request.name), G_VARIANT_TYPE ("(v)"),
                                G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, collect, new Pending { *this, index });
        ++outstanding;
    }

    bool isOut() const { return outstanding > 0; }
    std::vector<MediaReply<Variant>> takeReplies() { return std::move (replies); }

private:
    struct Pending
    {
        PropertyRound& round;
        size_t index;
    };

    // Runs on the round's context during waitForEvents and takes back the Pending. Only replies to
    // the first requests ask for follow-ups, so follow-ups start none of their own. The count
    // drops before follow-ups are asked and each raises it again, so the waiting loop does not
    // stop early.
    static void collect (GObject* source, GAsyncResult* result, gpointer data)
    {
        const std::unique_ptr<Pending> pending (static_cast<Pending*> (data));
        auto& round = pending->round;
        ErrorHolder error;
        GVariant* reply = g_dbus_connection_call_finish (G_DBUS_CONNECTION (source), result, &error.error);
        auto& slot = round.replies[pending->index];
        if (reply == nullptr)
            slot = MediaReply<Variant>::failure (failureCodeOf (error.error));
        else
        {
            slot = unboxedProperty (reply);
            g_variant_unref (reply);
        }
        --round.outstanding;
        // Indexed again rather than through `slot`, because ask appends to replies, which can move
        // them and leave that reference dangling.
        if (round.followUp && pending->index < round.firstRequests)
            for (const auto& request : round.followUp (pending->index, round.replies[pending->index]))
                round.ask (request);
    }

    GDBusConnection* const bus;
    const BusDeadline& deadline;
    const size_t firstRequests;
    const MprisBus::FollowUp& followUp;
    std::vector<MediaReply<Variant>> replies;
    size_t outstanding = 0;
};

// Runs a main context of the calling thread's own while it is in use: the
// replies and time limits of the calls made meanwhile are dispatched there.
class OwnMainContext
{
public:
    // Pushed as the thread default so that async calls made meanwhile dispatch their callbacks
    // here. The destructor pops the context before releasing it.
    OwnMainContext() : context (g_main_context_new()) { g_main_context_push_thread_default (context); }

    ~OwnMainContext()
    {
        g_main_context_pop_thread_default (context);
        g_main_context_unref (context);
    }

    void waitForEvents() { g_main_context_iteration (context, TRUE); }

private:
    GMainContext* const context;
};
} // namespace

// Clamps what is left to [0, callLimitMs]. With 500 ms left and a 2000 ms limit it gives 500, with
// 2500 left it gives 2000, and past the end the negative count gives 0.
int BusDeadline::remainingMs (int callLimitMs) const
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now()).count();
    return static_cast<int> (std::clamp<int64_t> (left, 0, callLimitMs));
}

// Null counts as malformed. Time limits, the watchdog's cancellation and missing replies count as
// timedOut, and every other error, such as a player's error reply, is unavailable.
int32_t failureCodeOf (const GError* error)
{
    if (error == nullptr)
        return mediaFailure::malformed;
    if (g_error_matches (error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) || g_error_matches (error, G_IO_ERROR, G_IO_ERROR_CANCELLED)
        || g_error_matches (error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) || g_error_matches (error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT))
        return mediaFailure::timedOut;
    return mediaFailure::unavailable;
}

MprisBus::~MprisBus()
{
    if (cached != nullptr)
        g_object_unref (cached);
}

// The inner block ends CancelAfter, joining its watchdog, before the cancellable is released.
// Exit-on-close is turned off so that a closed connection does not end the process.
GDBusConnection* MprisBus::connectWithin (const std::string& address, int timeoutMs)
{
    GCancellable* cancellable = g_cancellable_new();
    ErrorHolder error;
    GDBusConnection* made = nullptr;
    {
        const CancelAfter limit (cancellable, timeoutMs);
        made = g_dbus_connection_new_for_address_sync (
            address.c_str(),
            static_cast<GDBusConnectionFlags> (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                               | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancellable, &error.error);
    }
    g_object_unref (cancellable);
    if (made != nullptr)
        g_dbus_connection_set_exit_on_close (made, FALSE);
    return made;
}

// The address is looked up on every call, before the lock, so a changed session address leads to a
// new connection. Connecting happens under the lock, so a concurrent caller waits for it. A failed
// connect leaves the cache null, and the next call tries again.
GDBusConnection* MprisBus::connection (int timeoutMs)
{
    ErrorHolder error;
    gchar* address = g_dbus_address_get_for_bus_sync (G_BUS_TYPE_SESSION, nullptr, &error.error);
    if (address == nullptr)
        return nullptr;
    const std::string wanted (address);
    g_free (address);

    const std::scoped_lock hold (lock);
    if (cached != nullptr && (cachedAddress != wanted || g_dbus_connection_is_closed (cached)))
    {
        g_object_unref (cached);
        cached = nullptr;
    }
    if (cached == nullptr)
    {
        cached = connectWithin (wanted, timeoutMs);
        cachedAddress = wanted;
    }
    return cached == nullptr ? nullptr : static_cast<GDBusConnection*> (g_object_ref (cached));
}

// parameters may be a floating reference, which the call consumes; when no call is made, it is
// sunk and released here. No time left gives timedOut without connecting.
MediaReply<Variant> MprisBus::call (const BusDeadline& deadline, const std::string& busName, const char* objectPath,
                                    const char* interfaceName, const char* method, GVariant* parameters,
                                    const GVariantType* replyType)
{
    const auto timeoutMs = deadline.remainingMs (callTimeoutMs);
    GDBusConnection* bus = timeoutMs > 0 ? connection (timeoutMs) : nullptr;
    if (bus == nullptr)
    {
        if (parameters != nullptr)
            g_variant_unref (g_variant_ref_sink (parameters));
        return MediaReply<Variant>::failure (timeoutMs > 0 ? mediaFailure::unavailable : mediaFailure::timedOut);
    }
    ErrorHolder error;
    GVariant* reply = g_dbus_connection_call_sync (bus, busName.c_str(), objectPath, interfaceName, method, parameters,
                                                   replyType, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr,
                                                   &error.error);
    g_object_unref (bus);
    if (reply == nullptr)
        return MediaReply<Variant>::failure (failureCodeOf (error.error));
    return { Variant (reply), 0 };
}

MediaReply<Variant> MprisBus::property (const BusDeadline& deadline, const std::string& busName, const char* interfaceName,
                                        const char* name)
{
    auto reply = call (deadline, busName, playerObjectPath, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new ("(ss)", interfaceName, name), G_VARIANT_TYPE ("(v)"));
    if (reply.failed())
        return reply;
    return unboxedProperty (reply.value.get());
}

// No requests give an empty result without touching the bus, and a missing connection gives every
// request the same failure. The block pops the context before the connection reference is dropped.
std::vector<MediaReply<Variant>> MprisBus::properties (const BusDeadline& deadline, const std::vector<PropertyRequest>& requests,
                                                       const FollowUp& followUp)
{
    const auto connectMs = deadline.remainingMs (callTimeoutMs);
    GDBusConnection* bus = connectMs > 0 && ! requests.empty() ? connection (connectMs) : nullptr;
    std::vector<MediaReply<Variant>> replies;
    if (bus == nullptr)
    {
        replies.resize (requests.size());
        for (auto& reply : replies)
            reply.failureCode = connectMs > 0 ? mediaFailure::unavailable : mediaFailure::timedOut;
        return replies;
    }
    {
        OwnMainContext context;
        PropertyRound round (bus, deadline, requests.size(), followUp);
        for (const auto& request : requests)
            round.ask (request);
        // Every call ends, by its reply or its time limit, on this context.
        while (round.isOut())
            context.waitForEvents();
        replies = round.takeReplies();
    }
    g_object_unref (bus);
    return replies;
}

MediaReply<std::vector<std::string>> MprisBus::playerNames (const BusDeadline& deadline)
{
    const auto reply = call (deadline, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr,
                             G_VARIANT_TYPE ("(as)"));
    if (reply.failed())
        return MediaReply<std::vector<std::string>>::failure (reply.failureCode);
    std::vector<std::string> names;
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get (reply.value.get(), "(as)", &iter);
    while (g_variant_iter_loop (iter, "&s", &name))
        if (g_str_has_prefix (name, playerPrefix))
            names.emplace_back (name);
    g_variant_iter_free (iter);
    return { std::move (names), 0 };
}
} // namespace platform
