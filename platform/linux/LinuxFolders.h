#pragma once

#include "platform/Folders.h"

namespace platform
{
// The user's folders as the XDG base-directory rules name them.
class LinuxFolders : public Folders
{
public:
    std::optional<std::filesystem::path> get (KnownFolder folder) override;
};
} // namespace platform
