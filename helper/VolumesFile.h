#pragma once

#include "platform/Folders.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The file that remembers the own volume of every app session the helper has
// turned down, so that a helper that died while an app was turned down is
// corrected by the next one.
namespace helper
{
struct SavedVolume
{
    float turnedDown = 0.0f;
    float own = 0.0f;
};

// By session identifier.
using SavedVolumes = std::map<std::string, SavedVolume>;
using VolumeLine = std::pair<std::string, SavedVolume>;

// Volumes equal within 1% (at least 1e-7 apart counts as equal).
bool nearlyEqualVolume (float a, float b);

// "<local app data>/Quorvale Ruvezud/pass-through-volumes.txt", its folder
// created when missing; nothing when the system names no such folder.
std::optional<std::filesystem::path> passThroughVolumesPath (platform::Folders& folders);

// One line per entry: turned-down volume, own volume, session identifier,
// tab-separated. Lines without two tabs, with volumes outside 0..1, or longer
// than 2048 characters are skipped; for a repeated identifier the last line
// wins. A missing file is empty, and so is anything but a plain file of the
// user's of at most 1 MiB.
SavedVolumes loadVolumesFile (const std::filesystem::path& path);

// Replaces the file whole with the lines, or deletes it when there are none.
bool saveVolumesFile (const std::filesystem::path& path, const std::vector<VolumeLine>& lines);
} // namespace helper
