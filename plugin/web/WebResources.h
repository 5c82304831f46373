#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

// Answers a request of the page from the documents compiled into the plug-in:
// the query is dropped, "/" and "" mean index.html, and only the last path
// segment is matched (case-sensitively) against the files' names.
std::optional<juce::WebBrowserComponent::Resource> serveWebResource (const juce::String& path);

// MIME type for a file extension, matched without regard to case; text types
// name their charset (UTF-8).
juce::String mimeTypeForExtension (const juce::String& extension);
