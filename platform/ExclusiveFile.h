#pragma once

#include <filesystem>
#include <memory>

namespace platform
{
// A file held open with nobody else allowed in, within this process or any
// other; the hold ends when this is destroyed or the process ends.
class HeldFile
{
public:
    virtual ~HeldFile() = default;
};

// Opens the file, creating it empty when missing, and holds it exclusively.
// Null when it cannot be created or someone else holds it.
std::unique_ptr<HeldFile> holdFileExclusively (const std::filesystem::path& file);
} // namespace platform
