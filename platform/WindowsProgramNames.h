#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

// How Windows names the programs of the pass-through search, shared by the
// simulated world, which is shaped like Windows.
namespace platform::windowsnames
{
inline bool isLauncher (std::string_view lowerCaseProgram)
{
    static constexpr std::array<std::string_view, 15> launchers {
        "explorer.exe", "services.exe",   "svchost.exe", "wininit.exe",         "winlogon.exe",
        "userinit.exe", "sihost.exe",     "runtimebroker.exe", "cmd.exe",       "powershell.exe",
        "pwsh.exe",     "windowsterminal.exe", "openconsole.exe", "conhost.exe", "steam.exe"
    };
    return std::find (launchers.begin(), launchers.end(), lowerCaseProgram) != launchers.end();
}

// An app id names its executable, with or without the extension.
inline std::vector<std::string> programNamesOfApp (std::string_view lowerCaseAppId)
{
    return { std::string (lowerCaseAppId), std::string (lowerCaseAppId) + ".exe" };
}
} // namespace platform::windowsnames
