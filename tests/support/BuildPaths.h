#pragma once

#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace testsupport
{
// A path of this build, from the "<executable>.paths" file the build writes
// beside the running test or bench (see cmake/BuildPaths.cmake).
inline std::string builtPath (const std::string& key)
{
    static const std::map<std::string, std::string> paths = [] {
        std::map<std::string, std::string> read;
        char executable[4096] = {};
        const auto length = ::readlink ("/proc/self/exe", executable, sizeof (executable) - 1);
        if (length <= 0)
            return read;
        std::ifstream file (std::string (executable, static_cast<std::size_t> (length)) + ".paths");
        for (std::string line; std::getline (file, line);)
            if (const auto equals = line.find ('='); equals != std::string::npos)
                read[line.substr (0, equals)] = line.substr (equals + 1);
        return read;
    }();
    if (const auto found = paths.find (key); found != paths.end())
        return found->second;
    throw std::runtime_error ("this build wrote no path for " + key + " beside the executable");
}
} // namespace testsupport
