// Serves the page's resource table to the browser tests through the same
// lookup as the plug-in: one request path per line on stdin; for each, a
// header line "<status> <mime type> <length>" and then the bytes on stdout.
#include "plugin/web/WebResources.h"

#include <cstdio>
#include <iostream>
#include <string>

int main()
{
    std::string path;
    while (std::getline (std::cin, path))
    {
        const auto served = serveWebResource (juce::String::fromUTF8 (path.c_str()));
        if (! served)
        {
            std::printf ("404 - 0\n");
        }
        else
        {
            std::printf ("200 %s %zu\n", served->mimeType.toRawUTF8(), served->data.size());
            std::fwrite (served->data.data(), 1, served->data.size(), stdout);
        }
        std::fflush (stdout);
    }
    return 0;
}
