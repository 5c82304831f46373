#pragma once

// The process tree a program under measure starts (its web view's child and
// WebKit's processes below it), read from /proc.
#include "tests/helper/ChildProcess.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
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

inline bool isWebProcess (pid_t pid)
{
    return readWhole ("/proc/" + std::to_string (pid) + "/comm").rfind ("WebKitWebProces", 0) == 0;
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

inline bool hasWebProcess (pid_t root)
{
    for (const auto pid : processTree (root))
        if (isWebProcess (pid))
            return true;
    return false;
}

// The processes a program started and left behind when it ended are ended too.
inline void endTree (helper::testing::ChildProcess& program)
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
