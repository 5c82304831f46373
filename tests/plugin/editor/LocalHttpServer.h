/*
 * Runs a scripted HTTP server on the loopback address. The constructor binds to a port the kernel
 * picks and starts an accept thread. Each connection gets its own worker thread, which reads the
 * request headers, takes the path from the request line, counts it, then runs that path's handler
 * or answers 404. Handlers, counts and the worker list share one mutex. The destructor joins every
 * thread, so each handler must return.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A scripted HTTP/1.1 server on 127.0.0.1 for one test. Each path has a
// handler that writes the whole answer to the connection.
class LocalHttpServer
{
public:
    using Handler = std::function<void (int connection)>;

    LocalHttpServer()
    {
        // The port stays 0 in the address, so bind takes a free port that getsockname reads back
        // below.
        listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        ::listen (listener, 16);
        socklen_t length = sizeof (address);
        ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
        port = ntohs (address.sin_port);
        acceptor = std::thread ([this] { acceptLoop(); });
    }

    ~LocalHttpServer()
    {
        // Closing the listener makes the blocked accept4 fail, which ends acceptLoop; a handler
        // still blocking holds up the joins.
        stopping = true;
        ::shutdown (listener, SHUT_RDWR);
        ::close (listener);
        acceptor.join();
        for (auto& worker : workers)
            worker.join();
    }

    std::string address (const std::string& path) const { return "http://127.0.0.1:" + std::to_string (port) + path; }

    void on (const std::string& path, Handler handler)
    {
        const std::scoped_lock hold (lock);
        handlers[path] = std::move (handler);
    }

    int requestsFor (const std::string& path)
    {
        const std::scoped_lock hold (lock);
        // An unseen path reads as 0, inserted by the map's operator[].
        return counts[path];
    }

    // MSG_NOSIGNAL makes a write to a closed peer return -1 instead of raising SIGPIPE.
    static ssize_t send (int connection, const std::string& text) { return ::send (connection, text.data(), text.size(), MSG_NOSIGNAL); }

    static void answer (int connection, int status, const std::string& body, const std::string& extraHeaders = {})
    {
        // The blank line after extraHeaders ends the header block, so extraHeaders must end each
        // of its lines with \r\n.
        send (connection, "HTTP/1.1 " + std::to_string (status) + " X\r\nContent-Type: application/json\r\nContent-Length: "
                              + std::to_string (body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body);
    }

private:
    void acceptLoop()
    {
        while (! stopping)
        {
            const auto connection = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                return;
            const std::scoped_lock hold (lock);
            workers.emplace_back ([this, connection] { serve (connection); });
        }
    }

    void serve (int connection)
    {
        std::string request;
        char buffer[1024];
        // Only the headers are read; any request body is left unread.
        while (request.find ("\r\n\r\n") == std::string::npos)
        {
            const auto received = ::recv (connection, buffer, sizeof (buffer), 0);
            if (received <= 0)
                break;
            request.append (buffer, static_cast<size_t> (received));
        }
        // For "GET /a?b HTTP/1.1" the path is "/a?b": the query string stays part of the key.
        const auto pathStart = request.find (' ') + 1;
        const auto path = request.substr (pathStart, request.find (' ', pathStart) - pathStart);
        Handler handler;
        {
            const std::scoped_lock hold (lock);
            // Paths without a handler are counted too, and get a 404 with body "{}".
            ++counts[path];
            if (const auto found = handlers.find (path); found != handlers.end())
                handler = found->second;
        }
        if (handler)
            handler (connection);
        else
            answer (connection, 404, "{}");
        ::shutdown (connection, SHUT_WR);
        // Draining until the peer closes lets the client read the whole answer before the socket
        // is closed.
        while (::recv (connection, buffer, sizeof (buffer), 0) > 0)
        {
        }
        ::close (connection);
    }

    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::thread acceptor;
    std::mutex lock;
    std::vector<std::thread> workers;
    std::map<std::string, Handler> handlers;
    std::map<std::string, int> counts;
};
