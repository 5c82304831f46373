#pragma once

#include "platform/MediaSessions.h"

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform
{
// Owns one GLib reference.
struct VariantDeleter
{
    void operator() (GVariant* v) const { g_variant_unref (v); }
};
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

// The bus time one task may spend, shared by every call it makes through the
// sessions of one listing: players that never answer cost the task this much
// in all, however many of them there are.
class BusDeadline
{
public:
    static constexpr int taskLimitMs = 3000;

    BusDeadline() : end (std::chrono::steady_clock::now() + std::chrono::milliseconds (taskLimitMs)) {}

    // What is left, at most `callLimitMs`; 0 once the deadline passed.
    int remainingMs (int callLimitMs) const;
    // Whether a call made now still gets its whole limit: only a player that
    // did not answer within that counts as silent.
    bool leavesWholeCall (int callLimitMs) const { return remainingMs (callLimitMs) == callLimitMs; }

private:
    const std::chrono::steady_clock::time_point end;
};

// Our own private connection to the user's session bus (the host owns the
// process's shared one), made on first use and again after it closed. Every
// call has a time limit; a call that runs out of it fails with timedOut.
class MprisBus
{
public:
    static constexpr int callTimeoutMs = 2000;

    ~MprisBus();

    // The reply's tuple, or a failure code; timedOut at once when the
    // deadline has passed.
    MediaReply<Variant> call (const BusDeadline& deadline, const std::string& busName, const char* objectPath,
                              const char* interfaceName, const char* method, GVariant* parameters,
                              const GVariantType* replyType);

    // One property's value (unboxed from its variant).
    MediaReply<Variant> property (const BusDeadline& deadline, const std::string& busName, const char* interfaceName,
                                  const char* name);

    struct PropertyRequest
    {
        std::string busName;
        const char* interfaceName;
        const char* name;
    };

    // The requests to add to a round on a reply to one of its first requests.
    using FollowUp = std::function<std::vector<PropertyRequest> (size_t index, const MediaReply<Variant>& reply)>;

    // Properties asked all at once: each reply (or failure) in the order of
    // the requests, then those of the follow-ups in the order they were asked.
    // A call that is not answered costs its own call limit, side by side with
    // the others, never theirs; the caller bounds how many are asked.
    std::vector<MediaReply<Variant>> properties (const BusDeadline& deadline, const std::vector<PropertyRequest>& requests,
                                                 const FollowUp& followUp = {});

    // The bus names of the players, in the bus's order.
    MediaReply<std::vector<std::string>> playerNames (const BusDeadline& deadline);

private:
    GDBusConnection* connection (int timeoutMs); // a new reference, or null
    static GDBusConnection* connectWithin (const std::string& address, int timeoutMs);

    std::mutex lock;
    GDBusConnection* cached = nullptr;
    std::string cachedAddress;
};

int32_t failureCodeOf (const GError* error);
} // namespace platform
