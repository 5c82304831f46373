#pragma once

// The process tree a program under measure starts (its web view's child and
// WebKit's processes below it), read from /proc.
#include "tests/support/ChildProcess.h"

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace benchsupport
{
inline std::string readWhole (const std::string& path)
{
    std::ifstream in (path);
    return { std::istreambuf_iterator<char> (in), {} };
}

// Whether the process's name (as /proc shortens it) starts with the given text.
inline bool nameStartsWith (pid_t pid, const std::string& start)
{
    return readWhole ("/proc/" + std::to_string (pid) + "/comm").rfind (start, 0) == 0;
}

inline bool isWebProcess (pid_t pid)
{
    return nameStartsWith (pid, "WebKitWebProces");
}

// User plus system time of a process, in seconds; nothing once it has gone.
inline std::optional<double> cpuSeconds (pid_t pid)
{
    const auto text = readWhole ("/proc/" + std::to_string (pid) + "/stat");
    const auto afterName = text.rfind (')');
    if (afterName == std::string::npos)
        return std::nullopt;
    std::istringstream fields (text.substr (afterName + 2));
    std::vector<std::string> values { std::istream_iterator<std::string> (fields), {} };
    if (values.size() < 13)
        return std::nullopt;
    return (std::stod (values[11]) + std::stod (values[12])) / static_cast<double> (::sysconf (_SC_CLK_TCK));
}

inline std::vector<pid_t> childrenOf (pid_t pid)
{
    std::vector<pid_t> children;
    const auto tasks = "/proc/" + std::to_string (pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator (tasks, error))
    {
        std::istringstream ids (readWhole (task.path() / "children"));
        for (pid_t child = 0; ids >> child;)
            children.push_back (child);
    }
    return children;
}

// The process and all its descendants, found through /proc's children lists.
inline std::vector<pid_t> processTree (pid_t root)
{
    std::vector<pid_t> tree { root };
    for (size_t i = 0; i < tree.size(); ++i)
        for (const auto child : childrenOf (tree[i]))
            tree.push_back (child);
    return tree;
}

// Whether a process below the root has a name that starts with the given text.
inline bool hasProcessNamed (pid_t root, const std::string& start)
{
    for (const auto pid : processTree (root))
        if (pid != root && nameStartsWith (pid, start))
            return true;
    return false;
}

inline bool hasWebProcess (pid_t root)
{
    return hasProcessNamed (root, "WebKitWebProces");
}

// The processes a program started and left behind when it ended are ended too.
inline void endTree (testsupport::ChildProcess& program)
{
    const auto tree = processTree (program.processId());
    ::kill (program.processId(), SIGTERM);
    if (! program.waitForExit (std::chrono::seconds (10)))
        ::kill (program.processId(), SIGKILL);
    program.waitForExit (std::chrono::seconds (10));
    for (size_t i = 1; i < tree.size(); ++i)
        ::kill (tree[i], SIGKILL);
}
} // namespace benchsupport
