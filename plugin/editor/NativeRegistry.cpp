/*
 * Collects each concern's native handlers by name and hands them to the web view in the order of
 * one fixed list of names. makeWebOptions builds the browser options and lets the bridge add its
 * relays. It then has every concern's add function fill one registry. applyTo wraps each handler
 * so that every call from the page receives the bridge and a NativeReply carrying the page's alive
 * flag. The argument readers turn the page's loosely typed vars into text, integers, flags and
 * finite numbers, taking the given default when an argument is absent.
 */
#include "plugin/editor/NativeRegistry.h"

#include "plugin/web/WebResources.h"

#include <cmath>
#include <limits>

namespace
{
// Adapts serveWebResource to the resource-provider signature that the options take.
std::optional<juce::WebBrowserComponent::Resource> webResourceProvider (const juce::String& path)
{
    return serveWebResource (path);
}
} // namespace

const juce::StringArray& nativeNames()
{
    // A function-local static, so the list is built once on first use; its order is the order in
    // which applyTo hands natives to the browser.
    static const juce::StringArray names {
        "getPreviewState", "setPreviewControl", "getHostName", "getReferenceMeterA", "audioAccess",
        "getReferenceMeterB", "loudnessCentre", "getAutoMatchMeasurements", "getSignalA", "getMeterLevels",
        "resetSpectrum", "resetIntegrated", "beginTutorial", "tutorialVisible", "cancelTutorial",
        "checkForUpdate", "openUpdatePage", "playExternalPlayback", "pauseExternalPlayback", "nextExternalTrack",
        "previousExternalTrack", "passThrough", "getSyncState", "setSyncState", "getLoopState",
        "setLoopState", "prepareReferenceLoad", "playAppleMusicSelection", "playTidalSelection", "playTrackUri",
        "applyGainMatch", "getSearchWindowState", "setSearchWindowState", "getUiState", "setUiState",
        "resizeWindow", "copyToClipboard", "getStereoField", "getGuiScale", "setGuiScale",
        "getSearchServices", "setSearchServices", "getSavedTracks", "setSavedTracks", "getRecentTracks",
        "setRecentTracks", "revealNowPlayingApp", "getNowPlayingInfo", "seekExternalPlayback", "getGainTarget",
        "setGainTarget", "supportLog", "debugLog", "releaseKeyboardFocusToHost"
    };
    return names;
}

void NativeRegistry::add (const char* name, NativeHandler handler)
{
    // In debug builds, adding a name outside the fixed list or adding one twice stops here; in
    // release builds a second add replaces the first handler.
    jassert (nativeNames().contains (name) && ! contains (name));
    handlers[name] = std::move (handler);
}

bool NativeRegistry::contains (const char* name) const
{
    return handlers.count (name) > 0;
}

juce::WebBrowserComponent::Options NativeRegistry::applyTo (juce::WebBrowserComponent::Options options,
                                                            EditorBridge& bridge) const
{
    for (const auto& name : nativeNames())
    {
        // A name that no concern registered trips the assertion in debug builds and is skipped in
        // release builds, so it is never handed to the browser.
        const auto found = handlers.find (name);
        jassert (found != handlers.end());
        if (found == handlers.end())
            continue;
        // The handler is copied into the lambda and the bridge is captured by reference, so the
        // bridge must outlive every browser built from these options.
        options = options.withNativeFunction (name, [handler = found->second, &bridge] (const juce::Array<juce::var>& args,
                                                                                       juce::WebBrowserComponent::NativeFunctionCompletion completion) {
            handler (args, bridge, NativeReply (std::move (completion), bridge.pageAliveFlag()));
        });
    }
    return options;
}

juce::String textArgument (const juce::Array<juce::var>& args, int index, const juce::String& fallback)
{
    return index < args.size() ? args[index].toString() : fallback;
}

int integerArgument (const juce::Array<juce::var>& args, int index, int fallback)
{
    if (index >= args.size())
        return fallback;
    // Converted only when the number has an integer value at all: a page's
    // 1e300, NaN or 2^32 + 2 is no index.
    const auto number = static_cast<double> (args[index]);
    // The bounds sit one step outside int's range: 2147483647.5 lies below `above` and truncates
    // to INT_MAX, while NaN fails both comparisons and gives the fallback.
    constexpr auto below = (double) std::numeric_limits<int>::min() - 1.0;
    constexpr auto above = (double) std::numeric_limits<int>::max() + 1.0;
    return number > below && number < above ? static_cast<int> (number) : fallback;
}

bool flagArgument (const juce::Array<juce::var>& args, int index, bool fallback)
{
    return index < args.size() ? static_cast<bool> (args[index]) : fallback;
}

double finiteOr (const juce::var& value, double fallback)
{
    const auto number = (double) value;
    return std::isfinite (number) ? number : fallback;
}

juce::WebBrowserComponent::Options makeWebOptions (EditorBridge& bridge)
{
    auto options = juce::WebBrowserComponent::Options()
                       .withBackend (juce::WebBrowserComponent::Options::Backend::defaultBackend)
                       .withKeepPageLoadedWhenBrowserIsHidden()
                       .withResourceProvider (webResourceProvider)
                       .withNativeIntegrationEnabled();
    options = bridge.withRelays (options);

    // The registry lives only for this call; applyTo copies every handler into the options before
    // the registry is destroyed.
    NativeRegistry registry;
    addWindowNatives (registry);
    addSettingsNatives (registry);
    addTutorialNatives (registry);
    addUpdateNatives (registry);
    addMeterNatives (registry);
    addLoudnessCentreNatives (registry);
    addStereoFieldNatives (registry);
    addNowPlayingNatives (registry);
    addSelectionNatives (registry);
    addLoopNatives (registry);
    addSyncNatives (registry);
    addPreviewNatives (registry);
    addPassThroughNatives (registry);
    return registry.applyTo (std::move (options), bridge);
}
