// Writes native-facts.js: the facts the page shares with the plug-in and the
// helper (helper statuses, the loudness floor, the per-app loop timings), made
// from the C++ that holds them, so that the page keeps no copy.
//
// usage: page_facts <output.js>

#include "plugin/processor/ReferenceAppTiming.h"
#include "shared/HelperStatus.h"
#include "shared/LoudnessFloor.h"

#include <charconv>
#include <fstream>
#include <iostream>
#include <string>

namespace
{
// The shortest text that reads back as the same double.
std::string number (double value)
{
    char text[32];
    const auto written = std::to_chars (std::begin (text), std::end (text), value);
    return { text, written.ptr };
}

std::string statusValue (shared::HelperStatus status)
{
    return std::to_string (static_cast<unsigned> (status));
}

std::string loudnessFacts()
{
    return "export const ABSOLUTE_GATE_LUFS = " + number (shared::absoluteGateLufs) + ";\n"
           "export const LOUDNESS_FLOOR_LUFS = " + number (shared::loudnessFloorLufs) + ";\n";
}

std::string helperStatusFacts()
{
    using shared::HelperStatus;
    return "export const HELPER_STATUS = Object.freeze({ SERVING: " + statusValue (HelperStatus::serving)
           + ", CAPTURING: " + statusValue (HelperStatus::capturing)
           + ", NO_RENDER_ENDPOINT: " + statusValue (HelperStatus::noRenderEndpoint)
           + ", CAPTURE_FAILED: " + statusValue (HelperStatus::captureFailed) + " });\n";
}

// Per known app: the seconds before the end where a whole-track loop wraps, and
// whether a seek to 0 s moves even without a whole-track loop.
std::string referenceAppFacts()
{
    using namespace referenceapps;
    std::string text = "export const KNOWN_REFERENCE_APPS = new Map([\n";
    for (const auto app : knownReferenceAppIds)
    {
        const auto alwaysMovesZeroSeek = referenceAppZeroFallback (false, app, 0.0) != 0.0;
        text += "  [\"" + std::string (app) + "\", Object.freeze({ endMarginSeconds: " + number (referenceAppEndMargin (app))
                + ", alwaysMovesZeroSeek: " + (alwaysMovesZeroSeek ? "true" : "false") + " })],\n";
    }
    text += "]);\n";
    text += "export const OTHER_APP_END_MARGIN_SECONDS = " + number (referenceAppEndMargin ({})) + ";\n";
    text += "export const ZERO_SEEK_FALLBACK_SECONDS = " + number (zeroSeekFallbackSeconds) + ";\n";
    return text;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: page_facts <output.js>\n";
        return 2;
    }
    std::ofstream out (argv[1], std::ios::binary | std::ios::trunc);
    out << "// Made by the build from the C++ that holds these facts; not edited by hand.\n"
        << loudnessFacts() << helperStatusFacts() << referenceAppFacts();
    out.close();
    return out ? 0 : 1;
}
