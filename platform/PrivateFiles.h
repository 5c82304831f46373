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
// either the old or the new file, and writers in several processes at once
// each leave a whole file. False when any byte could not be written or the
// rename failed; the old file then stays. The file is readable by the user only.
bool replacePrivateFile (const std::filesystem::path& file, std::string_view contents);

// The whole contents of a plain file of the user's own (also behind a link)
// of at most `limit` bytes. Nothing for anything else: a missing file, a
// folder, a pipe or a device (also behind a link), a longer file, a file of
// someone else. Never blocks on the file and never reads more than `limit`
// bytes and one.
std::optional<std::string> readOwnPlainFile (const std::filesystem::path& file, std::size_t limit);
} // namespace platform
