// Preloaded into the test browser (LD_PRELOAD): writes a line for each setenv
// call to the file named by SETENV_PROBE_LOG, saying whether the call added
// the variable and how many threads the process had. Adding a variable can
// move the environment while another thread reads it in getenv, which then
// crashes; replacing one only swaps its pointer.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
int threadsOfThisProcess()
{
    const int file = open ("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return -1;
    char text[4096];
    const ssize_t length = read (file, text, sizeof text - 1);
    close (file);
    if (length <= 0)
        return -1;
    text[length] = '\0';
    const char* line = std::strstr (text, "\nThreads:");
    return line != nullptr ? std::atoi (line + std::strlen ("\nThreads:")) : -1;
}

void appendLine (const char* line)
{
    const char* path = std::getenv ("SETENV_PROBE_LOG");
    if (path == nullptr)
        return;
    const int file = open (path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0)
        return;
    [[maybe_unused]] const ssize_t written = write (file, line, std::strlen (line));
    close (file);
}
} // namespace

extern "C" __attribute__ ((visibility ("default"))) int setenv (const char* name, const char* value, int replace)
{
    using Setenv = int (*) (const char*, const char*, int);
    static const auto realSetenv = reinterpret_cast<Setenv> (dlsym (RTLD_NEXT, "setenv"));
    char line[256];
    std::snprintf (line, sizeof line, "%.160s %s %d\n", name, std::getenv (name) == nullptr ? "added" : "present",
                   threadsOfThisProcess());
    appendLine (line);
    return realSetenv (name, value, replace);
}
