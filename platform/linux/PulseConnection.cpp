/*
 * Wraps one PulseAudio client context and its own main loop, and the loop only advances when the
 * caller calls in. open runs startOpening and then waits for the context to become ready.
 * runUntil, complete, dispatchPending and waitAndDispatch are the only places the loop iterates,
 * so server callbacks run on whichever thread calls them. Both the connection and any streams on
 * it must stay on that thread.
 */
#include "platform/linux/PulseConnection.h"

#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace platform
{
namespace
{
bool contextFinished (pa_context_state_t state)
{
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

// Each blocking loop pass waits at most 20 ms, so runUntil re-checks its condition and deadline at
// least that often.
constexpr int pollSliceMicroseconds = 20000;
} // namespace

std::shared_ptr<PulseConnection> PulseConnection::open (const char* clientName, std::chrono::milliseconds timeout)
{
    auto connection = startOpening (clientName);
    if (connection == nullptr)
        return nullptr;
    if (! connection->runUntil ([&] { return connection->ready(); }, timeout))
        return nullptr;
    return connection;
}

std::shared_ptr<PulseConnection> PulseConnection::startOpening (const char* clientName)
{
    pa_mainloop* loop = pa_mainloop_new();
    if (loop == nullptr)
        return nullptr;
    pa_context* context = pa_context_new (pa_mainloop_get_api (loop), clientName);
    if (context == nullptr)
    {
        pa_mainloop_free (loop);
        return nullptr;
    }
    // The object owns the loop and context before connecting, so if the connect call fails,
    // dropping the pointer lets the destructor release both.
    std::shared_ptr<PulseConnection> connection (new PulseConnection (loop, context));
    if (pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return nullptr;
    return connection;
}

PulseConnection::PulseConnection (pa_mainloop* loop, pa_context* context) : loop_ (loop), context_ (context) {}

PulseConnection::~PulseConnection()
{
    pa_context_disconnect (context_);
    pa_context_unref (context_);
    pa_mainloop_free (loop_);
}

bool PulseConnection::ready() const
{
    return pa_context_get_state (context_) == PA_CONTEXT_READY;
}

bool PulseConnection::finished() const
{
    return contextFinished (pa_context_get_state (context_));
}

bool PulseConnection::runUntil (const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        // The condition is tested before the lost-connection check, so a goal already reached
        // still counts even if the connection has just ended.
        if (done())
            return true;
        if (finished() || std::chrono::steady_clock::now() >= deadline)
            return false;
        if (pa_mainloop_prepare (loop_, pollSliceMicroseconds) < 0 || pa_mainloop_poll (loop_) < 0
            || pa_mainloop_dispatch (loop_) < 0)
            return false;
    }
}

bool PulseConnection::complete (pa_operation* operation, std::chrono::milliseconds timeout)
{
    if (operation == nullptr)
        return false;
    // A null operation means the request could not be sent. Only DONE counts as success; a
    // cancelled operation ends the wait but returns false. The reference is released whether or
    // not the operation finished in time.
    const bool ended = runUntil ([&] { return pa_operation_get_state (operation) != PA_OPERATION_RUNNING; }, timeout);
    const bool done = ended && pa_operation_get_state (operation) == PA_OPERATION_DONE;
    if (! ended)
        pa_operation_cancel (operation);
    pa_operation_unref (operation);
    return done;
}

bool PulseConnection::dispatchPending()
{
    for (;;)
    {
        // Passing a block of 0 makes each iteration non-blocking. The loop repeats until an
        // iteration dispatches nothing, so everything already queued is handled.
        const int dispatched = pa_mainloop_iterate (loop_, 0, nullptr);
        if (dispatched < 0)
            return false;
        if (dispatched == 0)
            return ! finished();
    }
}

bool PulseConnection::waitAndDispatch (std::chrono::microseconds timeout)
{
    // The library takes an int of microseconds. A negative timeout becomes 0, and one above
    // INT_MAX (about 2147 s) is capped.
    const auto microseconds = static_cast<int> (std::clamp<int64_t> (timeout.count(), 0, std::numeric_limits<int>::max()));
    if (pa_mainloop_prepare (loop_, microseconds) < 0 || pa_mainloop_poll (loop_) < 0 || pa_mainloop_dispatch (loop_) < 0)
        return false;
    return ready();
}
} // namespace platform
