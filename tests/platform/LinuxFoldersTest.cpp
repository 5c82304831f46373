/*
 * Table-driven test of LinuxFolders::get. Each case sets or unsets environment variables inside an
 * EnvironmentGuard, asks for one KnownFolder, and compares the result with an expected path or
 * with no path. The cases show that XDG_CONFIG_HOME, XDG_DATA_HOME and TMPDIR count only when they
 * are absolute and non-empty. Otherwise the result falls back to a HOME-based default or /tmp.
 * When HOME is unset or empty, no path comes back unless an XDG override supplies one.
 */
#include "platform/linux/LinuxFolders.h"
#include "tests/platform/LinuxTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace
{
using platform::KnownFolder;
using platform::LinuxFolders;

struct FolderCase
{
    const char* description;
    // Variables that are not named in the map keep whatever value the test process has.
    std::map<std::string, std::optional<std::string>> environment; // nullopt: unset
    KnownFolder folder;
    std::optional<std::string> expected;
};

// For example, in "relative XDG config" the value "rel" is ignored and /h/.config is built from
// HOME instead.
const std::vector<FolderCase> folderCases {
    { "config from XDG", { { "HOME", "/h" }, { "XDG_CONFIG_HOME", "/x/config" } }, KnownFolder::roamingAppData, "/x/config" },
    { "config under home", { { "HOME", "/h" }, { "XDG_CONFIG_HOME", std::nullopt } }, KnownFolder::roamingAppData, "/h/.config" },
    { "empty XDG config", { { "HOME", "/h" }, { "XDG_CONFIG_HOME", "" } }, KnownFolder::roamingAppData, "/h/.config" },
    { "relative XDG config", { { "HOME", "/h" }, { "XDG_CONFIG_HOME", "rel" } }, KnownFolder::roamingAppData, "/h/.config" },
    { "config, no home", { { "HOME", std::nullopt }, { "XDG_CONFIG_HOME", std::nullopt } }, KnownFolder::roamingAppData, std::nullopt },
    { "config from XDG, no home", { { "HOME", std::nullopt }, { "XDG_CONFIG_HOME", "/x/config" } }, KnownFolder::roamingAppData, "/x/config" },
    { "data from XDG", { { "HOME", "/h" }, { "XDG_DATA_HOME", "/x/data" } }, KnownFolder::localAppData, "/x/data" },
    { "data under home", { { "HOME", "/h" }, { "XDG_DATA_HOME", std::nullopt } }, KnownFolder::localAppData, "/h/.local/share" },
    { "data, empty home", { { "HOME", "" }, { "XDG_DATA_HOME", std::nullopt } }, KnownFolder::localAppData, std::nullopt },
    { "temp from TMPDIR", { { "TMPDIR", "/x/tmp" } }, KnownFolder::temp, "/x/tmp" },
    { "temp default", { { "TMPDIR", std::nullopt } }, KnownFolder::temp, "/tmp" },
    { "temp, relative TMPDIR", { { "TMPDIR", "tmp" } }, KnownFolder::temp, "/tmp" },
    { "common files", { { "HOME", std::nullopt } }, KnownFolder::commonFiles, "/usr/local/lib" },
};

TEST (LinuxFolders, MapsKnownFoldersFromTheEnvironment)
{
    for (const auto& folderCase : folderCases)
    {
        SCOPED_TRACE (folderCase.description);
        // Declared inside the loop, so each case's variables are restored before the next case
        // sets its own.
        testsupport::EnvironmentGuard environment;
        for (const auto& [name, value] : folderCase.environment)
            value ? environment.set (name, *value) : environment.unset (name);

        // Constructed after the case's environment is in place, right where it is queried.
        const auto found = LinuxFolders().get (folderCase.folder);
        if (folderCase.expected)
            EXPECT_EQ (found, std::filesystem::path (*folderCase.expected));
        else
            EXPECT_FALSE (found.has_value());
    }
}
} // namespace
