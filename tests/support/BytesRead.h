#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace testsupport
{
// Bytes this process has read through system calls so far, as the kernel
// counts them; -1 where it does not tell.
inline int64_t bytesReadSoFar()
{
    std::ifstream io ("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

// How many bytes `read` took from files: a reader that is meant to stop at a
// bound shows it here, however slow or fast the machine is.
inline int64_t bytesReadBy (const std::function<void()>& read)
{
    const auto before = bytesReadSoFar();
    read();
    const auto after = bytesReadSoFar();
    return before < 0 || after < 0 ? -1 : after - before;
}
} // namespace testsupport
