// Serving the page's documents: path rules, MIME types and the bytes, checked
// against the source files themselves.
#include "plugin/web/WebResources.h"
#include "shared/HelperStatus.h"
#include "shared/LoudnessFloor.h"
#include "tests/support/BuildPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Reads a whole source file as bytes for comparison. A missing file gives an empty vector, which
// fails against any real document.
std::vector<std::byte> fileBytes (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    const std::vector<char> chars ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes (chars.size());
    for (size_t i = 0; i < chars.size(); ++i)
        bytes[i] = static_cast<std::byte> (chars[i]);
    return bytes;
}

struct ServedCase
{
    const char* path;
    std::string sourceFile;
    const char* mimeType;
};

TEST (WebResources, ServesTheFileOfTheLastSegment)
{
    const std::string web = testsupport::builtPath ("WEB_SOURCE_DIR");
    const std::string juce = testsupport::builtPath ("JUCE_PAGE_MODULES_DIR");
    const std::string font = testsupport::builtPath ("FONT_DIR");
    const char* html = "text/html; charset=utf-8";
    const char* js = "text/javascript; charset=utf-8";
    const char* css = "text/css; charset=utf-8";
    const char* text = "text/plain; charset=utf-8";
    // A query string is ignored, and an empty path or / serves index.html. Apart from /juce/,
    // leading segments do not pick the file: /a/b/c/style.css and x/main.js serve the page's own
    // files. /OFL.txt comes from the font folder without any prefix.
    const ServedCase cases[] = {
        { "/", web + "/index.html", html },
        { "", web + "/index.html", html },
        { "/?v=2", web + "/index.html", html },
        { "/main.js?v=x", web + "/main.js", js },
        { "/juce/index.js", juce + "/index.js", js },
        { "/juce/check_native_interop.js", juce + "/check_native_interop.js", js },
        { "/a/b/c/style.css", web + "/style.css", css },
        { "/fonts/PlusJakartaSans-VariableFont_wght.ttf", font + "/PlusJakartaSans-VariableFont_wght.ttf", "font/ttf" },
        { "/OFL.txt", font + "/OFL.txt", text },
        { "x/main.js", web + "/main.js", js },
    };
    for (const auto& c : cases)
    {
        const auto served = serveWebResource (c.path);
        ASSERT_TRUE (served.has_value()) << c.path;
        EXPECT_EQ (served->mimeType, c.mimeType) << c.path;
        EXPECT_EQ (served->data, fileBytes (c.sourceFile)) << c.path;
    }
}

// The page takes the helper statuses and the loudness floor from a module the
// build writes from the C++ headers, not from copies of its own.
TEST (WebResources, ServesTheFactsThePageSharesAsTheHeadersHoldThem)
{
    const auto served = serveWebResource ("/native-facts.js");
    ASSERT_TRUE (served.has_value());
    EXPECT_EQ (served->mimeType, "text/javascript; charset=utf-8");
    // The served module is read as text, and each value is taken as the number right after its
    // marker. Any drift between the C++ constants and what the page receives fails here.
    const juce::String module (reinterpret_cast<const char*> (served->data.data()), served->data.size());
    const auto valueAfter = [&module] (const juce::String& marker)
    { return module.fromFirstOccurrenceOf (marker, false, false).getDoubleValue(); };
    EXPECT_EQ (valueAfter ("ABSOLUTE_GATE_LUFS = "), shared::absoluteGateLufs);
    EXPECT_EQ (valueAfter ("LOUDNESS_FLOOR_LUFS = "), shared::loudnessFloorLufs);

    using shared::HelperStatus;
    const std::pair<const char*, HelperStatus> statuses[] = {
        { "SERVING: ", HelperStatus::serving },
        { "CAPTURING: ", HelperStatus::capturing },
        { "NO_RENDER_ENDPOINT: ", HelperStatus::noRenderEndpoint },
        { "CAPTURE_FAILED: ", HelperStatus::captureFailed },
    };
    for (const auto& [marker, status] : statuses)
    {
        ASSERT_TRUE (module.contains (marker)) << marker;
        // Each status is compared as a double because the module holds it as a plain number after
        // its marker.
        EXPECT_EQ (valueAfter (marker), static_cast<double> (status)) << marker;
    }
}

TEST (WebResources, AnswersNothingForUnknownOrMalformedPaths)
{
    // The path must match in case. A path with no slash at all, a trailing slash, an empty last
    // segment and an unknown file all get nothing, even though x/main.js above is served.
    for (const char* path : { "/Main.js", "/__reload__", "main.js", "/main.js/", "/juce/", "/index.html.bak" })
        EXPECT_FALSE (serveWebResource (path).has_value()) << path;
}

TEST (WebResources, EveryRequestGetsItsOwnCopy)
{
    auto first = serveWebResource ("/style.css");
    ASSERT_TRUE (first.has_value());
    // Overwriting the first byte of one answer must leave the next request's bytes equal to the
    // source file, so the served data is never shared.
    first->data[0] = std::byte { 0 };
    EXPECT_EQ (serveWebResource ("/style.css")->data, fileBytes (testsupport::builtPath ("WEB_SOURCE_DIR") + "/style.css"));
}

TEST (WebResources, MimeTypesByExtensionIgnoringCase)
{
    // Matching ignores case, and text types carry charset=utf-8. Unknown or empty extensions, mjs
    // included, fall back to application/octet-stream.
    const std::pair<const char*, const char*> cases[] = {
        { "html", "text/html; charset=utf-8" },       { "HTM", "text/html; charset=utf-8" },
        { "css", "text/css; charset=utf-8" },         { "Js", "text/javascript; charset=utf-8" },
        { "json", "application/json; charset=utf-8" }, { "svg", "image/svg+xml; charset=utf-8" },
        { "txt", "text/plain; charset=utf-8" },       { "png", "image/png" },
        { "jpg", "image/jpeg" },       { "JPEG", "image/jpeg" },   { "woff2", "font/woff2" },     { "ttf", "font/ttf" },
        { "mjs", "application/octet-stream" }, { "", "application/octet-stream" },
    };
    for (const auto& [extension, type] : cases)
        EXPECT_EQ (mimeTypeForExtension (extension), type) << extension;
}
} // namespace
