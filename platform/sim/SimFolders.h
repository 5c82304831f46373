#pragma once

#include "platform/Folders.h"

#include <map>
#include <mutex>

namespace platform::sim
{
// Known folders chosen by the test; a folder never set is unknown.
class SimFolders : public Folders
{
public:
    std::optional<std::filesystem::path> get (KnownFolder folder) override;

    void set (KnownFolder folder, std::filesystem::path path);
    void setUnknown (KnownFolder folder);

private:
    std::mutex lock;
    std::map<KnownFolder, std::filesystem::path> paths;
};
} // namespace platform::sim
