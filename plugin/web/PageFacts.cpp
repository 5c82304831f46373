// Writes the page's module of the facts it shares with the plug-in and the
// helper, from the headers that hold them, so that the page keeps no copy.
#include "shared/HelperStatus.h"
#include "shared/LoudnessFloor.h"

#include <cstdio>

namespace
{
unsigned statusValue (shared::HelperStatus status)
{
    return static_cast<unsigned> (status);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
        return 2;
    std::FILE* out = std::fopen (argv[1], "w");
    if (out == nullptr)
        return 1;
    using shared::HelperStatus;
    std::fprintf (out,
                  "// Made by the build from the C++ headers that hold these facts.\n"
                  "export const ABSOLUTE_GATE_LUFS = %g;\n"
                  "export const LOUDNESS_FLOOR_LUFS = %g;\n"
                  "export const HELPER_STATUS = Object.freeze({ SERVING: %u, CAPTURING: %u, NO_RENDER_ENDPOINT: %u, CAPTURE_FAILED: %u });\n",
                  static_cast<double> (shared::absoluteGateLufs), static_cast<double> (shared::loudnessFloorLufs),
                  statusValue (HelperStatus::serving), statusValue (HelperStatus::capturing),
                  statusValue (HelperStatus::noRenderEndpoint), statusValue (HelperStatus::captureFailed));
    return std::fclose (out) == 0 ? 0 : 1;
}
