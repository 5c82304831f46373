/*
 * Stands between a client and a real Unix socket server so that tests can slow the server's
 * replies down. The constructor binds and listens, then an acceptor thread connects a fresh
 * upstream socket for each client and starts two threads per pair: one copies the client's bytes
 * upstream at once, and the other queues the server's bytes and sends each chunk when it falls
 * due. Every descriptor and thread is recorded under the mutex. The destructor shuts the sockets
 * down to end the blocked reads, joins the threads, and closes the descriptors last.
 */
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A sound server that answers slowly, as on a busy machine: a socket in front
// of the real one that hands on whatever the server sends `delay` late, so a
// client pays the delay once for every request it waits for before sending
// the next. What clients send goes through at once. Only bytes are carried,
// so the server must not pass memory or descriptors (no shared memory).
namespace helper::testing
{
class SlowServerProxy
{
public:
    // If socket, bind or listen fails, the constructor returns with listening false and starts no
    // acceptor; callers check ready().
    SlowServerProxy (std::filesystem::path listenAt, std::filesystem::path serverSocket, std::chrono::milliseconds delay)
        : server (std::move (serverSocket)), delayMs (delay.count())
    {
        listener = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto address = addressOf (listenAt);
        if (listener < 0 || ::bind (listener, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0
            || ::listen (listener, 16) != 0)
            return;
        listening = true;
        acceptor = std::thread ([this] { acceptClients(); });
    }

    // The order matters: shutting the listener makes accept4 fail, so the acceptor returns and
    // adds no more pumps. Shutting every socket makes each blocked read return, so the pumps can
    // be joined. Closing comes last, so that no thread is still using a descriptor number the
    // system could hand out again.
    ~SlowServerProxy()
    {
        stopping = true;
        ::shutdown (listener, SHUT_RDWR);
        if (acceptor.joinable())
            acceptor.join();
        {
            const std::lock_guard<std::mutex> lock (mutex);
            for (const int socket : sockets)
                ::shutdown (socket, SHUT_RDWR);
        }
        for (auto& pump : pumps)
            pump.join();
        for (const int socket : sockets)
            ::close (socket);
        ::close (listener);
    }

    // What the server sends from now on comes this late, on every connection.
    void setDelay (std::chrono::milliseconds delay) { delayMs = delay.count(); }

    // No copies, because the acceptor and the pump threads hold this object's address and a
    // reference to delayMs.
    SlowServerProxy (const SlowServerProxy&) = delete;
    SlowServerProxy& operator= (const SlowServerProxy&) = delete;

    bool ready() const { return listening; }

private:
    // The address is zeroed first and at most sun_path's size minus one bytes are copied, so the
    // path always stays terminated; a longer path is cut short.
    static sockaddr_un addressOf (const std::filesystem::path& path)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy (address.sun_path, path.c_str(), sizeof (address.sun_path) - 1);
        return address;
    }

    // Runs until accept4 fails, which the destructor brings about. Both descriptors are recorded
    // even when connecting upstream fails, so the destructor still shuts and closes them; in that
    // case the client is shut down at once and sees the end of its stream.
    void acceptClients()
    {
        while (! stopping)
        {
            const int client = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            const int upstream = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const auto address = addressOf (server);
            const std::lock_guard<std::mutex> lock (mutex);
            sockets.push_back (client);
            sockets.push_back (upstream);
            if (upstream < 0 || ::connect (upstream, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
            {
                ::shutdown (client, SHUT_RDWR);
                continue;
            }
            pumps.emplace_back ([client, upstream] { pump (client, upstream); });
            // delayMs is passed by reference, so setDelay changes the due time of every chunk read
            // afterwards on connections that are already open.
            pumps.emplace_back ([this, client, upstream] { delayedPump (upstream, client, delayMs); });
        }
    }

    // Copies until end of stream, a read error or a failed write. It then shuts both sockets in
    // both directions, which also ends the read of the opposite pump on the same pair.
    static void pump (int from, int to)
    {
        std::vector<char> buffer (1 << 16);
        for (;;)
        {
            const ssize_t got = ::read (from, buffer.data(), buffer.size());
            if (got <= 0 || ! writeAll (to, buffer.data(), static_cast<std::size_t> (got)))
                break;
        }
        closeBoth (from, to);
    }

    // A delay line: every chunk leaves the delay it came with after it came,
    // whatever came before it, so answers sent together arrive together.
    static void delayedPump (int from, int to, const std::atomic<int64_t>& waitMs)
    {
        // One read from the server, with the time it may be sent, taken as its arrival time plus
        // the delay in force then.
        struct Chunk
        {
            std::chrono::steady_clock::time_point due;
            std::vector<char> bytes;
        };
        std::mutex lock;
        std::condition_variable arrived;
        std::deque<Chunk> line;
        bool ended = false;
        // The sender waits with the lock held only while the line is empty. It returns only once
        // the line is empty after the end was marked, so chunks already queued are still sent
        // before the sockets close.
        std::thread sender ([&] {
            std::unique_lock<std::mutex> held (lock);
            for (;;)
            {
                arrived.wait (held, [&] { return ended || ! line.empty(); });
                if (line.empty())
                    return;
                auto chunk = std::move (line.front());
                line.pop_front();
                // Unlocked during the sleep and the write, so the reader keeps queueing chunks as
                // they arrive.
                held.unlock();
                std::this_thread::sleep_until (chunk.due);
                const bool sent = writeAll (to, chunk.bytes.data(), chunk.bytes.size());
                held.lock();
                if (! sent)
                    return;
            }
        });
        std::vector<char> buffer (1 << 16);
        for (;;)
        {
            const ssize_t got = ::read (from, buffer.data(), buffer.size());
            if (got <= 0)
                break;
            const std::lock_guard<std::mutex> held (lock);
            // The delay is read per chunk but the line is first in, first out. With 200 ms in
            // force, chunk A read at time t is due at t + 200; after setDelay(0) at t + 10, chunk
            // B is due at t + 10, yet it still leaves behind A, at about t + 200.
            const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds (waitMs.load());
            line.push_back ({ due, { buffer.begin(), buffer.begin() + got } });
            arrived.notify_one();
        }
        {
            const std::lock_guard<std::mutex> held (lock);
            ended = true;
            arrived.notify_one();
        }
        // The sender is joined before closeBoth, so queued chunks are written before the pair is
        // shut down.
        sender.join();
        closeBoth (from, to);
    }

    static void closeBoth (int from, int to)
    {
        ::shutdown (from, SHUT_RDWR);
        ::shutdown (to, SHUT_RDWR);
    }

    // Repeats send until every byte has gone, since a send may take only part of the buffer.
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE, and a return of 0
    // or less gives false.
    static bool writeAll (int socket, const char* data, std::size_t size)
    {
        while (size > 0)
        {
            const ssize_t put = ::send (socket, data, size, MSG_NOSIGNAL);
            if (put <= 0)
                return false;
            data += put;
            size -= static_cast<std::size_t> (put);
        }
        return true;
    }

    std::filesystem::path server;
    // Atomic because pump threads read it while setDelay writes it.
    std::atomic<int64_t> delayMs;
    int listener = -1;
    bool listening = false;
    // Written by the destructor and read by the acceptor thread.
    std::atomic<bool> stopping { false };
    std::thread acceptor;
    // Guards sockets and pumps, which the acceptor appends to while the destructor may sweep them.
    std::mutex mutex;
    std::vector<int> sockets;
    std::vector<std::thread> pumps;
};
} // namespace helper::testing
