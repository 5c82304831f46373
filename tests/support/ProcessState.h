#pragma once

#include <fstream>
#include <string>
#include <sys/types.h>

namespace testsupport
{
// The state letter of /proc/<pid>/stat ('R', 'S', 'T', 'Z', ...); 0 once gone.
inline char processState (pid_t pid)
{
    std::ifstream stream ("/proc/" + std::to_string (pid) + "/stat");
    std::string stat;
    std::getline (stream, stat);
    const auto close = stat.rfind (')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Gone, or dead and waiting to be reaped by whoever holds it.
inline bool hasEnded (pid_t pid)
{
    const auto state = processState (pid);
    return state == 0 || state == 'Z';
}
} // namespace testsupport
