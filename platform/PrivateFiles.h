#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform
{
// Folders and files the programs create for themselves are readable by their
// user only.

// Creates the folder and any missing parent, each new one accessible to the
// user only; folders that exist already are left as they are. True when the
// folder exists afterwards.
bool createPrivateFolder (const std::filesystem::path& folder);

// Makes sure the file exists, is the user's own and readable by the user only:
// a missing file is created empty; an existing one keeps its contents. False
// when the path is not a plain file of the user's (a link, a folder, a file of
// someone else) or cannot be created. Writers open it afterwards as usual.
bool createPrivateFile (const std::filesystem::path& file);
// Replaces the file whole with `contents`: written to a hidden sibling, made
// durable, then renamed over the file, so that a crash at any moment leaves
// either the old or the new file. The file is readable by the user only.
bool replacePrivateFile (const std::filesystem::path& file, std::string_view contents);

// The whole text of a plain file of this user's of at most `limit` bytes;
// nothing for a pipe, a device (also behind a link), a folder or a longer
// file. Never blocks on the file and reads at most limit + 1 bytes.
std::optional<std::string> readShortOwnFile (const std::filesystem::path& file, std::size_t limit);
} // namespace platform
