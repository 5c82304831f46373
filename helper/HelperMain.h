#pragma once

#include "platform/Platform.h"

namespace helper
{
// The whole helper program on the given platform; returns its exit code.
int helperMain (platform::Platform& platform);
} // namespace helper
