// Writes reference-app-timing.js: the processor's per-app loop timings as the
// page reads them, so the two cannot drift apart.
//
// usage: reference_app_timing_module <output.js>

#include "plugin/processor/ReferenceAppTiming.h"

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
    // 32 characters hold any double's shortest round-trip form, so to_chars cannot run out of room
    // here.
    const auto written = std::to_chars (std::begin (text), std::end (text), value);
    // to_chars writes no terminator; the string is built from the span between text and
    // written.ptr.
    return { text, written.ptr };
}

std::string moduleText()
{
    using namespace referenceapps;
    std::string text = "// Made by the build from the processor's per-app timing rules; not edited by hand.\n"
                       "// Per known app: the seconds before the end where a whole-track loop wraps, and\n"
                       "// whether a seek to 0 s moves even without a whole-track loop.\n"
                       "export const KNOWN_REFERENCE_APPS = new Map([\n";
    // The Map's entries follow the order of knownReferenceAppIds.
    for (const auto app : knownReferenceAppIds)
    {
        // A non-zero answer for a seek to 0.0 with the first argument false is what the page reads
        // as alwaysMovesZeroSeek.
        const auto alwaysMovesZeroSeek = referenceAppZeroFallback (false, app, 0.0) != 0.0;
        text += "  [\"" + std::string (app) + "\", Object.freeze({ endMarginSeconds: " + number (referenceAppEndMargin (app))
                + ", alwaysMovesZeroSeek: " + (alwaysMovesZeroSeek ? "true" : "false") + " })],\n";
    }
    text += "]);\n";
    // The margin for an empty id is exported as the one the page uses for any app outside the
    // list.
    text += "export const OTHER_APP_END_MARGIN_SECONDS = " + number (referenceAppEndMargin ({})) + ";\n";
    text += "export const ZERO_SEEK_FALLBACK_SECONDS = " + number (zeroSeekFallbackSeconds) + ";\n";
    return text;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: reference_app_timing_module <output.js>\n";
        return 2;
    }
    // Binary mode keeps each "\n" a single LF on every platform.
    std::ofstream out (argv[1], std::ios::binary | std::ios::trunc);
    out << moduleText();
    // Closing before the test lets a failed flush show in the exit code: 0 when written, 1 when
    // writing failed, 2 on wrong usage.
    out.close();
    return out ? 0 : 1;
}
