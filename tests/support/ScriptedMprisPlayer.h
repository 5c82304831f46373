#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// An MPRIS player exported from the test process on a bus, on a GLib main
// loop of its own. Its state is the test's to set; every method call it gets
// is recorded. SetPosition moves its position; it does not play on by itself.
class ScriptedMprisPlayer
{
public:
    struct State
    {
        std::string title = "Song";
        std::vector<std::string> artists { "Artist A", "Artist B" };
        std::string album = "Album";
        std::string trackId = "/org/duoflect/track/1";
        std::string artUrl;
        std::string desktopEntry;
        std::string status = "Playing";
        gint64 lengthUs = 241'000'000;
        gint64 positionUs = 30'500'000;
        bool canSeek = true;
        bool canPlay = true;
        bool canPause = true;
        bool canGoNext = true;
        bool canGoPrevious = true;
        bool canRaise = true;
    };

    ScriptedMprisPlayer (const std::string& busAddress, const std::string& nameSuffix, State initial);
    ~ScriptedMprisPlayer();

    bool isOnBus() const { return onBus; }
    void update (const std::function<void (State&)>& change);
    State current();
    // Method calls as "Play", "SetPosition <track> <us>", "Raise", ... in order.
    std::vector<std::string> calls();
    // How often the property was read.
    int readsOf (const std::string& property);
    // When each read of the property reached the player, hung or not.
    std::vector<std::chrono::steady_clock::time_point> readsArrivedAt (const std::string& property);
    // Waits (real time) until the player has had `count` calls.
    bool waitForCalls (size_t count, int timeoutMs = 10000);
    // From now on nothing is answered until release().
    void hang();
    void release();
    // Drops off the bus.
    void leave();

private:
    static void onMethodCall (GDBusConnection*, const gchar*, const gchar*, const gchar* interfaceName, const gchar* method,
                              GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* onGetProperty (GDBusConnection*, const gchar*, const gchar*, const gchar* interfaceName,
                                    const gchar* property, GError**, gpointer self);
    // Notes when each property read arrives, before it waits in the queue.
    static GDBusMessage* onMessage (GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self);
    void waitWhileHung();
    GVariant* propertyValue (const std::string& interfaceName, const std::string& property);
    void run (std::string busAddress, std::string busName);

    std::mutex lock;
    std::condition_variable changed;
    State state;
    std::vector<std::string> received;
    std::map<std::string, int> reads;
    std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> arrivals;
    bool hung = false;
    bool onBus = false;
    bool started = false;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* connection = nullptr;
    std::thread thread;
};
