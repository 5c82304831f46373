// Preloaded into a host by a test (LD_PRELOAD): the web view's child program
// stops itself (SIGSTOP) before its main runs, so the test holds it before it
// can load WebKit however busy the machine is. Other programs go on untouched.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace
{
// The child runs from a temporary copy whose name ends so.
bool isTheWebViewChild()
{
    const int file = open ("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    char command[4096];
    const ssize_t length = read (file, command, sizeof command - 1);
    close (file);
    if (length <= 0)
        return false;
    command[length] = '\0'; // the first argument ends at its own NUL
    return std::strstr (command, "_juce_linux_subprocess") != nullptr;
}

__attribute__ ((constructor)) void stopTheWebViewChildAtStart()
{
    if (isTheWebViewChild())
        raise (SIGSTOP);
}
} // namespace
