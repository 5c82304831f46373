#include "platform/ThreadTimes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform
{
namespace
{
// Reads the start of one of the kernel's files about a thread of this
// process into `text`, NUL-terminated; false when it cannot be read.
bool readTaskFile (int64_t threadId, const char* name, char* text, std::size_t size) noexcept
{
    if (threadId <= 0)
        return false;

    char path[64];
    std::snprintf (path, sizeof path, "/proc/self/task/%lld/%s", (long long) threadId, name);
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;

    const ssize_t length = ::read (fd, text, size - 1);
    ::close (fd);
    if (length <= 0)
        return false;

    text[length] = '\0';
    return true;
}
} // namespace

int64_t currentThreadId() noexcept
{
    return (int64_t) ::syscall (SYS_gettid);
}

// schedstat: nanoseconds on a CPU, nanoseconds waiting on a run queue, and
// the number of times the thread ran. A wait still going on is added only
// when the thread next gets a CPU.
bool readThreadTimes (int64_t threadId, ThreadTimes& times) noexcept
{
    char text[96];
    if (! readTaskFile (threadId, "schedstat", text, sizeof text))
        return false;

    char* end = nullptr;
    const long long onCpu = std::strtoll (text, &end, 10);
    if (end == text)
        return false;

    const char* waitingText = end;
    const long long waiting = std::strtoll (waitingText, &end, 10);
    if (end == waitingText)
        return false;

    times = { (int64_t) onCpu, (int64_t) waiting };
    return true;
}

// stat: the state follows the thread's name in parentheses; the name may
// itself hold a parenthesis, the numbers after it do not.
bool isThreadReadyOrRunning (int64_t threadId) noexcept
{
    char text[128];
    if (! readTaskFile (threadId, "stat", text, sizeof text))
        return false;

    const char* nameEnd = std::strrchr (text, ')');
    return nameEnd != nullptr && nameEnd[1] == ' ' && nameEnd[2] == 'R';
}
} // namespace platform
