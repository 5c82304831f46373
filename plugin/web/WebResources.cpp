/*
 * Serves the page's requests from a table of resources compiled into the binary. serveWebResource
 * reduces the request path to a file name with requestedFileFor, finds that name among the table's
 * original file names with resourceNameFor, copies the bytes into a Resource and takes the MIME
 * type from the extension through mimeTypeForExtension. Any step that finds nothing yields
 * nullopt, which leaves the request unanswered.
 */
#include "plugin/web/WebResources.h"

#include "web_resource_table.h"

#include <cstring>
#include <map>

namespace
{
struct RequestedFile
{
    juce::String pathText; // the path after its first "/", the query dropped
    juce::String fileName; // its last segment
};

std::optional<RequestedFile> requestedFileFor (const juce::String& path)
{
    const auto withoutQuery = path.upToFirstOccurrenceOf ("?", false, false);
    if (withoutQuery.isEmpty() || withoutQuery == "/")
        return RequestedFile { "index.html", "index.html" };
    // A non-empty path with no "/" at all, such as "index.html", is not served.
    if (! withoutQuery.containsChar ('/'))
        return std::nullopt;
    const auto pathText = withoutQuery.fromFirstOccurrenceOf ("/", false, false);
    // "/assets/app.js?v=3" gives pathText "assets/app.js" and file name "app.js"; for "/app.js"
    // there is no further "/", and fromLastOccurrenceOf then returns the whole "app.js".
    return RequestedFile { pathText, pathText.fromLastOccurrenceOf ("/", false, false) };
}

const char* resourceNameFor (const juce::String& fileName)
{
    // A linear search over the table, comparing the requested name with each original file name
    // read as UTF-8; the first match wins.
    for (int i = 0; i < WebResourceData::namedResourceListSize; ++i)
        if (fileName == juce::String::fromUTF8 (WebResourceData::originalFilenames[i]))
            return WebResourceData::namedResourceList[i];
    return nullptr;
}
} // namespace

juce::String mimeTypeForExtension (const juce::String& extension)
{
    // Text is served with its charset: WebKitGTK would otherwise read the
    // page as windows-1252, whatever its <meta charset> says.
    static const std::map<juce::String, juce::String> types {
        { "html", "text/html; charset=utf-8" }, { "htm", "text/html; charset=utf-8" },
        { "css", "text/css; charset=utf-8" },   { "js", "text/javascript; charset=utf-8" },
        { "json", "application/json; charset=utf-8" }, { "svg", "image/svg+xml; charset=utf-8" },
        { "txt", "text/plain; charset=utf-8" },
        { "png", "image/png" }, { "jpg", "image/jpeg" }, { "jpeg", "image/jpeg" },
        { "woff2", "font/woff2" }, { "ttf", "font/ttf" },
    };
    // Lower-casing lets "PNG" match "png"; any extension not in the map gets
    // application/octet-stream.
    const auto found = types.find (extension.toLowerCase());
    return found != types.end() ? found->second : juce::String ("application/octet-stream");
}

std::optional<juce::WebBrowserComponent::Resource> serveWebResource (const juce::String& path)
{
    const auto requested = requestedFileFor (path);
    if (! requested)
        return std::nullopt;
    const auto* resourceName = resourceNameFor (requested->fileName);
    if (resourceName == nullptr)
        return std::nullopt;

    int size = 0;
    const auto* bytes = WebResourceData::getNamedResource (resourceName, size);
    if (bytes == nullptr)
        return std::nullopt;

    juce::WebBrowserComponent::Resource resource;
    // An empty resource skips the copy, since an empty vector's data pointer need not point
    // anywhere.
    resource.data.resize (static_cast<size_t> (size));
    if (size > 0)
        std::memcpy (resource.data.data(), bytes, resource.data.size());
    resource.mimeType = mimeTypeForExtension (requested->pathText.fromLastOccurrenceOf (".", false, false));
    return resource;
}
