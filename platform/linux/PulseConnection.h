#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

struct pa_mainloop;
struct pa_context;
struct pa_operation;

namespace platform
{
// The name every connection of ours shows the server and its users.
inline constexpr char pulseClientName[] = "Quorvale Ruvezud Audio Helper";
// Captures take packets of 10 ms, three to a fragment, like the sink's own
// loopback: shorter fragments pull the sink's latency down for every app.
inline constexpr uint32_t capturePacketsPerSecond = 100;
inline constexpr uint32_t capturePacketsPerFragment = 3;

// One client connection to the sound server, driven from the caller's own
// thread (no loop thread of its own).
class PulseConnection
{
public:
    // Null when no server answers within the timeout. Never starts a server.
    static std::shared_ptr<PulseConnection> open (const char* clientName, std::chrono::milliseconds timeout);
    // Starts connecting without waiting: the connection becomes ready as the
    // caller dispatches it. Null when the attempt cannot even start.
    static std::shared_ptr<PulseConnection> startOpening (const char* clientName);
    ~PulseConnection();

    PulseConnection (const PulseConnection&) = delete;
    PulseConnection& operator= (const PulseConnection&) = delete;

    pa_context* context() const { return context_; }
    bool ready() const;
    // The connection failed or was closed; it never becomes ready again.
    bool finished() const;
    // Runs the loop until `done` holds; false on timeout or a lost connection.
    bool runUntil (const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Runs an operation to its end; takes ownership of it.
    bool complete (pa_operation* operation, std::chrono::milliseconds timeout);
    // Handles whatever the server has sent, without waiting; false once the
    // connection is lost (or failed while connecting).
    bool dispatchPending();
    // Waits up to `timeout` for the server to send something and handles it;
    // false once the connection is lost.
    bool waitAndDispatch (std::chrono::microseconds timeout);

private:
    PulseConnection (pa_mainloop* loop, pa_context* context);
    pa_mainloop* loop_;
    pa_context* context_;
};
} // namespace platform
