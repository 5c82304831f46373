#pragma once

#include <filesystem>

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
} // namespace platform
