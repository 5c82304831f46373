// Serving the page's documents: path rules, MIME types and the bytes, checked
// against the source files themselves.
#include "plugin/web/WebResources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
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
    const std::string web = WEB_SOURCE_DIR;
    const std::string juce = JUCE_PAGE_MODULES_DIR;
    const std::string font = FONT_DIR;
    const ServedCase cases[] = {
        { "/", web + "/index.html", "text/html" },
        { "", web + "/index.html", "text/html" },
        { "/?v=2", web + "/index.html", "text/html" },
        { "/main.js?v=x", web + "/main.js", "text/javascript" },
        { "/juce/index.js", juce + "/index.js", "text/javascript" },
        { "/juce/check_native_interop.js", juce + "/check_native_interop.js", "text/javascript" },
        { "/a/b/c/style.css", web + "/style.css", "text/css" },
        { "/fonts/PlusJakartaSans-VariableFont_wght.ttf", font + "/PlusJakartaSans-VariableFont_wght.ttf", "font/ttf" },
        { "/OFL.txt", font + "/OFL.txt", "text/plain" },
        { "x/main.js", web + "/main.js", "text/javascript" },
    };
    for (const auto& c : cases)
    {
        const auto served = serveWebResource (c.path);
        ASSERT_TRUE (served.has_value()) << c.path;
        EXPECT_EQ (served->mimeType, c.mimeType) << c.path;
        EXPECT_EQ (served->data, fileBytes (c.sourceFile)) << c.path;
    }
}

TEST (WebResources, AnswersNothingForUnknownOrMalformedPaths)
{
    for (const char* path : { "/Main.js", "/__reload__", "main.js", "/main.js/", "/juce/", "/index.html.bak" })
        EXPECT_FALSE (serveWebResource (path).has_value()) << path;
}

TEST (WebResources, EveryRequestGetsItsOwnCopy)
{
    auto first = serveWebResource ("/style.css");
    ASSERT_TRUE (first.has_value());
    first->data[0] = std::byte { 0 };
    EXPECT_EQ (serveWebResource ("/style.css")->data, fileBytes (std::string (WEB_SOURCE_DIR) + "/style.css"));
}

TEST (WebResources, MimeTypesByExtensionIgnoringCase)
{
    const std::pair<const char*, const char*> cases[] = {
        { "html", "text/html" },       { "HTM", "text/html" },     { "css", "text/css" },
        { "Js", "text/javascript" },   { "json", "application/json" }, { "png", "image/png" },
        { "jpg", "image/jpeg" },       { "JPEG", "image/jpeg" },   { "svg", "image/svg+xml" },
        { "woff2", "font/woff2" },     { "ttf", "font/ttf" },      { "txt", "text/plain" },
        { "mjs", "application/octet-stream" }, { "", "application/octet-stream" },
    };
    for (const auto& [extension, type] : cases)
        EXPECT_EQ (mimeTypeForExtension (extension), type) << extension;
}
} // namespace
