#pragma once

// What the editor benches read from their command lines and print.
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace benchsupport
{
// "a,b,c" as its names.
inline std::vector<std::string> commaSeparated (const std::string& value)
{
    std::vector<std::string> names;
    std::istringstream in (value);
    for (std::string name; std::getline (in, name, ',');)
        names.push_back (name);
    return names;
}

// A figure against the same run's baseline, or "-" with no usable baseline.
inline std::string ratioText (double value, std::optional<double> baseline)
{
    if (! baseline || *baseline <= 0.0)
        return "-";
    char text[32];
    std::snprintf (text, sizeof text, "%.2f", value / *baseline);
    return text;
}
} // namespace benchsupport
