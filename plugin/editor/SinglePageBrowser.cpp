/*
 * Every navigation of the web view passes through allowNavigation. Only the plug-in's own
 * resources and about: pages load in place; mail, video and other web links go to the openers.
 */
#include "plugin/editor/SinglePageBrowser.h"

namespace navigation
{
bool allowNavigation (const juce::String& url, const juce::String& resourceRoot, const Openers& openers)
{
    if (url.startsWithIgnoreCase ("mailto:"))
    {
        openers.openExternal (url);
        return false;
    }
    if (url.startsWith (resourceRoot) || url.startsWithIgnoreCase ("about:"))
        return true;
    if (url.startsWith (videoWatchPrefix) || url.startsWith (videoSearchPrefix))
    {
        openers.openVideoInBackground (url);
        return false;
    }
    if (url.startsWithIgnoreCase ("http://") || url.startsWithIgnoreCase ("https://"))
        openers.openExternal (url);
    // Other schemes are refused without being opened.
    return false;
}
} // namespace navigation

SinglePageBrowser::SinglePageBrowser (const Options& options, navigation::Openers openersToUse)
    : juce::WebBrowserComponent (options), openers (std::move (openersToUse))
{
}

bool SinglePageBrowser::pageAboutToLoad (const juce::String& newURL)
{
    return navigation::allowNavigation (newURL, getResourceProviderRoot(), openers);
}
