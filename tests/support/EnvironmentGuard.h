#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace testsupport
{
// Sets or unsets environment variables and puts the old values back.
class EnvironmentGuard
{
public:
    EnvironmentGuard() = default;
    ~EnvironmentGuard() { restore(); }
    EnvironmentGuard (const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator= (const EnvironmentGuard&) = delete;

    void set (const std::string& name, const std::string& value)
    {
        remember (name);
        ::setenv (name.c_str(), value.c_str(), 1);
    }

    void unset (const std::string& name)
    {
        remember (name);
        ::unsetenv (name.c_str());
    }

    // Puts every variable changed so far back as it was.
    void restore()
    {
        for (const auto& [name, value] : saved)
            value ? ::setenv (name.c_str(), value->c_str(), 1) : ::unsetenv (name.c_str());
        saved.clear();
    }

private:
    void remember (const std::string& name)
    {
        if (saved.contains (name))
            return;
        const char* value = std::getenv (name.c_str());
        saved.emplace (name, value ? std::optional<std::string> (value) : std::nullopt);
    }

    std::map<std::string, std::optional<std::string>> saved;
};
} // namespace testsupport
