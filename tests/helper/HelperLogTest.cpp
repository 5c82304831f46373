/*
 * Tests the helper's log rotation. A log near its 4 MiB limit is moved aside as the previous file
 * while lines are written, and every line survives, in order, across the two files. A second
 * rotation replaces the older previous file, so only two files remain.
 */
#include "helper/HelperLog.h"
#include "tests/helper/HelperTestWorld.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using namespace helper::testing;

constexpr std::uintmax_t logLimitBytes = 4u * 1024 * 1024;

// Only the test's own lines carry "line ", so the filler drops out along with any prefix in front
// of each message.
std::vector<std::string> numberedMessages (const std::filesystem::path& file)
{
    std::vector<std::string> messages;
    std::ifstream in (file);
    for (std::string line; std::getline (in, line);)
        if (const auto at = line.find ("line "); at != std::string::npos)
            messages.push_back (line.substr (at));
    return messages;
}

void fillTo (const std::filesystem::path& file, std::uintmax_t bytes)
{
    std::ofstream out (file, std::ios::binary | std::ios::trunc);
    const std::string filler (99, 'x');
    // Each filler line is 100 bytes, so the file passes `bytes` by less than one line.
    for (std::uintmax_t written = 0; written < bytes; written += filler.size() + 1)
        out << filler << '\n';
}

TEST (HelperLog, AFullLogBecomesThePreviousFileAndEveryLineIsKept)
{
    HelperWorld world;
    helper::HelperLog log { world.world };
    const auto current = world.logPath();
    const auto previous = current.parent_path() / "quorvaleplugins-audiohelper.previous.log";
    // 200 bytes short of the limit, so some of the 200 numbered lines land before the rotation and
    // the rest after it.
    fillTo (current, logLimitBytes - 200);

    constexpr int lines = 200;
    for (int i = 0; i < lines; ++i)
        log.line ("line %03d", i);

    ASSERT_TRUE (std::filesystem::exists (previous));
    EXPECT_LT (std::filesystem::file_size (previous), logLimitBytes + 200);
    EXPECT_LT (std::filesystem::file_size (current), 200u * 100u);
    auto kept = numberedMessages (previous);
    const auto newer = numberedMessages (current);
    EXPECT_FALSE (kept.empty());
    EXPECT_FALSE (newer.empty());
    kept.insert (kept.end(), newer.begin(), newer.end());
    ASSERT_EQ (kept.size(), static_cast<std::size_t> (lines));
    for (int i = 0; i < lines; ++i)
    {
        char expected[16];
        std::snprintf (expected, sizeof (expected), "line %03d", i);
        EXPECT_EQ (kept[static_cast<std::size_t> (i)], expected);
    }

    // Full again: the older previous file gives way; there are never more than two.
    fillTo (current, logLimitBytes);
    log.line ("line after");
    EXPECT_TRUE (numberedMessages (previous).empty());
    EXPECT_EQ (numberedMessages (current), std::vector<std::string> { "line after" });
    // Counts every entry in the log's folder, so any other file there fails this check.
    EXPECT_EQ (std::distance (std::filesystem::directory_iterator (current.parent_path()), {}), 2);
}
} // namespace
