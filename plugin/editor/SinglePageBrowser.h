#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

// Where the web view may go: only its own documents. Everything else is
// handed to the desktop or refused.
namespace navigation
{
struct Openers
{
    std::function<void (const juce::String&)> openExternal;
    std::function<void (const juce::String&)> openVideoInBackground;
};

inline constexpr const char* videoWatchPrefix = "https://www.youtube.com/watch?v=";
inline constexpr const char* videoSearchPrefix = "https://www.youtube.com/results?search_query=";

// True when the view may load the address itself.
bool allowNavigation (const juce::String& url, const juce::String& resourceRoot, const Openers& openers);
} // namespace navigation

// The editor's web view, kept on the page served from the plug-in.
class SinglePageBrowser : public juce::WebBrowserComponent
{
public:
    SinglePageBrowser (const Options& options, navigation::Openers openersToUse);

    bool pageAboutToLoad (const juce::String& newURL) override;

private:
    navigation::Openers openers;
};
