// Preloaded into a host by a test (LD_PRELOAD): the web view's child program
// stops itself (SIGSTOP) before its main runs, so the test holds it before it
// can load WebKit however busy the machine is. Other programs go on untouched.
#include <errno.h>
#include <signal.h>

#include <cstring>

namespace
{
// The child runs from a temporary copy whose name ends so; the C library has
// its name from argv[0] before any preloaded constructor runs.
__attribute__ ((constructor)) void stopTheWebViewChildAtStart()
{
    if (std::strstr (program_invocation_name, "_juce_linux_subprocess") != nullptr)
        raise (SIGSTOP);
}
} // namespace
