/*
 * Reads and writes the volumes file, one tab-separated line per session: turned-down volume, own
 * volume, then the session identifier. Loading checks each line on its own and drops any that does
 * not parse, so one damaged line costs only that entry. Saving builds the whole text first and
 * replaces the file with it, or deletes the file once nothing is left to remember.
 */
#include "helper/VolumesFile.h"

#include "platform/PrivateFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

namespace helper
{
namespace
{
constexpr char folderName[] = "Quorvale Ruvezud";
constexpr char fileName[] = "pass-through-volumes.txt";
// Far more than the sessions of any app need, and read at every start: a
// special or huge file in its place reads as missing, at once.
constexpr std::size_t largestFileBytes = 1 << 20;
constexpr std::size_t longestLineCharacters = 2048;

// UTF-8 characters: the bytes that do not continue a sequence.
std::size_t characterCount (std::string_view text)
{
    // A byte whose top two bits are 10 continues a multi-byte sequence, so only lead bytes are
    // counted; "é" is two bytes but counts as one character.
    return static_cast<std::size_t> (std::count_if (text.begin(), text.end(), [] (char c) {
        return (static_cast<unsigned char> (c) & 0xC0) != 0x80;
    }));
}

// On success the cursor moves past the tab that must follow the number; on failure it stays put.
// For "0.5\t1\tid" this returns 0.5 and leaves the cursor at "1\tid".
std::optional<float> readVolume (const char*& cursor)
{
    char* end = nullptr;
    const float value = std::strtof (cursor, &end);
    if (end == cursor || *end != '\t' || ! std::isfinite (value) || value < 0.0f || value > 1.0f)
        return std::nullopt;
    cursor = end + 1;
    return value;
}

std::string formatLine (const VolumeLine& line)
{
    char volumes[64];
    // Nine significant digits are enough to read a float back unchanged, so a saved volume
    // compares equal after a reload.
    std::snprintf (volumes, sizeof (volumes), "%.9g\t%.9g\t", static_cast<double> (line.second.turnedDown),
                   static_cast<double> (line.second.own));
    // The file keeps the system's text-file line ends wherever it is written.
    return volumes + line.first + "\r\n";
}
} // namespace

bool nearlyEqualVolume (float a, float b)
{
    // The tolerance is 1% of the larger magnitude, with 1e-7 as the least. For 0.5 and 0.504 the
    // gap is 0.004 and the allowance is 0.00504, so they count as equal; two volumes near zero
    // must be within 1e-7.
    return std::fabs (a - b) <= std::max (0.01f * std::max (std::fabs (a), std::fabs (b)), 1e-7f);
}

std::optional<std::filesystem::path> passThroughVolumesPath (platform::Folders& folders)
{
    const auto appData = folders.get (platform::KnownFolder::localAppData);
    if (! appData)
        return std::nullopt;
    const auto folder = *appData / folderName;
    if (! platform::createPrivateFolder (folder))
        return std::nullopt;
    return folder / fileName;
}

SavedVolumes loadVolumesFile (const std::filesystem::path& path)
{
    SavedVolumes volumes;
    const auto contents = platform::readOwnPlainFile (path, largestFileBytes);
    if (! contents)
        return volumes;
    std::istringstream in (*contents);
    for (std::string line; std::getline (in, line);)
    {
        // getline removes only the '\n', so the trailing '\r' has to go before the volumes and key
        // are read.
        while (! line.empty() && line.back() == '\r')
            line.pop_back();
        // Lines over the limit are skipped without being parsed, whatever they contain.
        if (characterCount (line) > longestLineCharacters)
            continue;
        const char* cursor = line.c_str();
        const auto turnedDown = readVolume (cursor);
        if (! turnedDown)
            continue;
        const auto own = readVolume (cursor);
        if (! own)
            continue;
        // Everything after the second tab, tabs included, becomes the key. An empty key is
        // dropped, and insert_or_assign lets a later line replace an earlier one with the same
        // key.
        std::string key (cursor);
        if (! key.empty())
            volumes.insert_or_assign (std::move (key), SavedVolume { *turnedDown, *own });
    }
    return volumes;
}

bool saveVolumesFile (const std::filesystem::path& path, const std::vector<VolumeLine>& lines)
{
    if (lines.empty())
    {
        std::error_code error;
        // Removing a file that is already gone is not an error, so an empty list also succeeds
        // when no file exists.
        std::filesystem::remove (path, error);
        return ! error;
    }
    std::string contents;
    for (const auto& line : lines)
        contents += formatLine (line);
    return platform::replacePrivateFile (path, contents);
}
} // namespace helper
