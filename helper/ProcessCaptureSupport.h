#pragma once

#include "platform/AudioEndpoints.h"

#include <optional>

namespace helper
{
// Capturing one app's process tree needs Windows 10 version 2004 (build
// 19041) or later; a system that cannot tell its version offers none.
bool supportsProcessCapture (const std::optional<platform::OsVersion>& version);
// The system's own answer where it gives one, else the version test.
bool supportsProcessCapture (platform::AudioEndpoints& audio);
} // namespace helper
