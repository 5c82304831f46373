// A second process for the platform tests.
//   peer hold <section name> <size> <mutex name>: creates the section, fills it
//     with sectionPattern, takes the mutex, prints "ready" and waits to be killed.
//   peer (no arguments, as a started program): PLATFORM_TEST_PEER_MODE says what
//     to do: "print" writes the marker to its output and error, then creates the
//     file named by PLATFORM_TEST_PEER_FILE; "wait" waits to be killed.
#include "platform/linux/LinuxMutexes.h"
#include "platform/linux/LinuxSections.h"
#include "tests/platform/PeerProtocol.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace
{
[[noreturn]] void waitToBeKilled()
{
    for (;;)
        ::pause();
}

int holdSectionAndMutex (const char* sectionName, std::size_t size, const char* mutexName)
{
    platform::LinuxSections sections;
    auto created = sections.createOrOpen (sectionName, size);
    if (created.view == nullptr)
        return 2;
    auto* bytes = static_cast<unsigned char*> (created.view->data());
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = peer::sectionPattern (i);

    platform::LinuxMutexes mutexes;
    auto mutex = mutexes.createOwned (mutexName);
    if (mutex.outcome != platform::MutexOutcome::created)
        return 3;

    std::printf ("%s\n", peer::readyLine);
    std::fflush (stdout);
    waitToBeKilled();
}

int runAsStartedProgram()
{
    const char* mode = std::getenv (peer::modeVariable);
    if (mode != nullptr && std::strcmp (mode, "wait") == 0)
        waitToBeKilled();
    if (mode == nullptr || std::strcmp (mode, "print") != 0)
        return 4;

    std::fprintf (stdout, "%s\n", peer::outputMarker);
    std::fprintf (stderr, "%s\n", peer::outputMarker);
    std::fflush (stdout);
    if (const char* doneFile = std::getenv (peer::doneFileVariable))
        std::ofstream (doneFile) << "done\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 5 && std::strcmp (argv[1], "hold") == 0)
        return holdSectionAndMutex (argv[2], std::strtoul (argv[3], nullptr, 10), argv[4]);
    if (argc == 1)
        return runAsStartedProgram();
    return 1;
}
