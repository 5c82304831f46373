/*
 * Each line call finds the temp folder, opens the log for appending, rotating it when it is full,
 * and writes a time and pid prefix, the formatted message and a newline. It then closes the file,
 * so no handle is held between lines. A failure at any step drops the line without reporting it.
 */
#include "helper/HelperLog.h"

#include "platform/PrivateFiles.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace helper
{
namespace
{
constexpr char logFileName[] = "quorvaleplugins-audiohelper.log";
constexpr char previousLogFileName[] = "quorvaleplugins-audiohelper.previous.log";
// 4 × 1024 × 1024 = 4194304 bytes.
constexpr long largestLogBytes = 4L * 1024 * 1024;

// The log opened for appending, as a fresh file once it has reached its size
// limit; the full one is kept as the one previous file.
std::FILE* openForAppending (const std::filesystem::path& folder)
{
    const auto path = folder / logFileName;
    if (! platform::createPrivateFile (path))
        return nullptr;
    std::FILE* file = std::fopen (path.c_str(), "a");
    // A null file is returned as it is, and a file whose end lies below 4194304 bytes is kept; any
    // other file is closed and rotated.
    if (file == nullptr || (std::fseek (file, 0, SEEK_END) == 0 && std::ftell (file) < largestLogBytes))
        return file;

    std::fclose (file);
    std::error_code ignored;
    // A rename error is ignored; the line is still written to whatever then opens under the log
    // name.
    std::filesystem::rename (path, folder / previousLogFileName, ignored);
    if (! platform::createPrivateFile (path))
        return nullptr;
    return std::fopen (path.c_str(), "a");
}
} // namespace

HelperLog::HelperLog (platform::Platform& platformToUse) : platform (platformToUse) {}

std::string HelperLog::directory()
{
    const auto folder = platform.folders().get (platform::KnownFolder::temp);
    return folder ? folder->string() : std::string();
}

std::string HelperLog::prefix()
{
    // Milliseconds become whole seconds for localtime_r, the reentrant form that fills the
    // caller's tm.
    const std::time_t seconds = static_cast<std::time_t> (platform.clock().wallMillis() / 1000);
    std::tm local {};
    localtime_r (&seconds, &local);
    char text[96];
    // snprintf cuts the prefix to fit the 96-byte buffer instead of overrunning it.
    std::snprintf (text, sizeof (text), "%04d-%02d-%02d %02d:%02d:%02d  [pid %lu]  ", local.tm_year + 1900,
                   local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                   static_cast<unsigned long> (platform.processes().currentProcessId()));
    return text;
}

void HelperLog::line (const char* format, ...)
{
    const std::string folder = directory();
    if (folder.empty())
        return;
    std::FILE* file = openForAppending (folder);
    if (file == nullptr)
        return;
    std::fputs (prefix().c_str(), file);
    va_list arguments;
    va_start (arguments, format);
    std::vfprintf (file, format, arguments);
    va_end (arguments);
    std::fputc ('\n', file);
    std::fclose (file);
}
} // namespace helper
