#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace helper::testing
{
// A private folder on disk for the files the helper writes; removed at the end.
class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "helper-test-XXXXXX").string();
        if (::mkdtemp (pattern.data()) != nullptr)
            path = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }
    std::filesystem::path path;
};
} // namespace helper::testing
