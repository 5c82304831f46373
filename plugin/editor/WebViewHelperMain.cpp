// The web view's child program. Inside a plug-in JUCE writes it to a temporary
// file and starts it as
//   <program> <module.so> <entry> <module.so> --juce-gtkwebkitfork-child <in> <out> [agent]
// where <in> is the channel the host writes to. It loads the module and hands
// the rest to the entry, as JUCE's own helper does.
//
// Starting WebKit takes seconds, tens of them on a busy machine, and the entry
// notices its host is gone only once its main loop reads the channel. A host
// killed meanwhile would leave the child and WebKit's processes running, so
// the child watches the channel from its first moment and ends as soon as the
// host's end closes (WebKit's processes follow their UI process's socket).
// The channel, not the parent's id, is watched: it closes when the host
// process ends, whichever of its threads started the child.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace
{
constexpr int inChannelArgument = 5;

// The host's channel named by the arguments, or -1 when they name none.
int hostChannel (int argc, const char* const* argv)
{
    if (argc <= inChannelArgument)
        return -1;
    char* end = nullptr;
    errno = 0;
    const auto value = std::strtol (argv[inChannelArgument], &end, 10);
    if (errno != 0 || end == argv[inChannelArgument] || *end != '\0' || value < 0 || value > 65535)
        return -1;
    const auto channel = static_cast<int> (value);
    return fcntl (channel, F_GETFD) == -1 ? -1 : channel;
}

// Waits `timeoutMs` (-1: for ever) for the host's end to close; data on the
// channel is left for the entry to read.
bool hostEndClosed (int channel, int timeoutMs)
{
    for (;;)
    {
        pollfd watched { channel, POLLRDHUP, 0 };
        const auto ready = poll (&watched, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }
}

void endWithTheHost (int channel)
{
    if (channel < 0)
        return;
    if (hostEndClosed (channel, 0))
        _exit (0);
    std::thread ([channel] {
        if (hostEndClosed (channel, -1))
            _exit (0);
    }).detach();
}
} // namespace

int main (int argc, const char* const* argv)
{
    endWithTheHost (hostChannel (argc, argv));

    if (argc >= 3)
        if (auto* handle = dlopen (argv[1], RTLD_LAZY))
            if (auto* entry = reinterpret_cast<int (*) (int, const char* const*)> (dlsym (handle, argv[2])))
                return entry (argc - 3, argv + 3);

    return 1;
}
