#pragma once

#include "platform/Platform.h"

#include <string>

namespace helper
{
// The helper's log: one line per message in "quorvaleplugins-audiohelper.log"
// in the temp folder, stamped with local time and the process id. The file is
// opened for every line and closed after it; a line that cannot be written is
// dropped. Once the file holds 4 MB it becomes the one previous file,
// "quorvaleplugins-audiohelper.previous.log", and a new file starts.
class HelperLog
{
public:
    explicit HelperLog (platform::Platform& platform);

    void line (const char* format, ...) __attribute__ ((format (printf, 2, 3)));
    // The folder the log goes to, as text; empty when the system names none.
    std::string directory();

private:
    std::string prefix();

    platform::Platform& platform;
};
} // namespace helper
