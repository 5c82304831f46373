#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helper/ReferenceProcess.h"
#include "platform/linux/LinuxProcesses.h"
#include "tests/support/Eventually.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace helper::testing
{
// A shell script run in a process group of its own; the whole group is
// killed when the object goes, so nothing it started outlives the test.
class ScriptGroup
{
public:
    ScriptGroup (const std::string& script, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> texts { "/bin/sh", "-c", script, "sh" };
        texts.insert (texts.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& text : texts)
            argv.push_back (text.data());
        argv.push_back (nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        posix_spawnattr_setpgroup (&attributes, 0);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
        if (posix_spawn (&leader, argv[0], nullptr, &attributes, argv.data(), environ) != 0)
            leader = -1;
        posix_spawnattr_destroy (&attributes);
    }

    ~ScriptGroup()
    {
        if (leader <= 0)
            return;
        ::kill (-leader, SIGKILL);
        int status = 0;
        ::waitpid (leader, &status, 0);
    }

    ScriptGroup (const ScriptGroup&) = delete;
    ScriptGroup& operator= (const ScriptGroup&) = delete;

    uint32_t processId() const { return leader > 0 ? static_cast<uint32_t> (leader) : 0; }

private:
    pid_t leader = -1;
};
// The pid of each named program once each of them runs once under `root`,
// counting only the topmost process of a name: a shell's child keeps the
// shell's name until it has started its own program, and a program may start
// copies of itself, so a name seen twice apart from that is not settled yet.
inline std::optional<std::map<std::string, uint32_t>> waitForTree (platform::LinuxProcesses& processes, uint32_t root,
                                                            const std::vector<std::string>& names)
{
    std::map<std::string, uint32_t> found;
    const bool all = testsupport::eventually ([&] {
        found.clear();
        std::map<std::string, int> seen;
        const auto snapshot = processes.list();
        const auto tree = helper::collectProcessTree (root, snapshot);
        std::map<uint32_t, std::string> namesById;
        for (const auto& entry : snapshot)
            namesById[entry.processId] = entry.executableName;
        for (const auto& entry : snapshot)
            if (tree.contains (entry.processId) && std::find (names.begin(), names.end(), entry.executableName) != names.end()
                && namesById[entry.parentProcessId] != entry.executableName)
            {
                found[entry.executableName] = entry.processId;
                ++seen[entry.executableName];
            }
        return found.size() == names.size()
            && std::all_of (seen.begin(), seen.end(), [] (const auto& name) { return name.second == 1; });
    });
    return all ? std::optional (found) : std::nullopt;
}
} // namespace helper::testing
