// The page's stored lists and states, the clipboard, the host's name, the
// support log and handing the keyboard back to the host.
#include "plugin/editor/DesktopServices.h"
#include "plugin/editor/NativeRegistry.h"
#include "plugin/editor/OutsideJson.h"
#include "plugin/editor/SettingsFiles.h"
#include "plugin/processor/DuoflectProcessor.h"
#include "plugin/processor/SettingsFolder.h"
#include "plugin/processor/SupportLog.h"

#include <algorithm>

namespace
{
// Limits are in characters, as the page sends them. Reads turn them into byte bounds with
// utf8BytesFor, e.g. 1000000 characters allow 4000000 bytes.
constexpr int maxSavedTracksCharacters = 1000000;
constexpr int maxSearchWindowCharacters = 2097152;
// The page's interface state and recents are bounded like their siblings.
constexpr int maxPageStateCharacters = 262144;
constexpr int maxClipboardCharacters = 512;
// Far more than the four keys ever stored take.
constexpr std::size_t maxSearchServicesFileBytes = 4096;

// The only service keys setSearchServices accepts. The default list names all four in this same
// order.
constexpr const char* searchServiceKeys[] { "spotify", "apple", "youtube", "tidal" };
const char* const defaultSearchServices = "[\"spotify\",\"apple\",\"youtube\",\"tidal\"]";

platform::Folders& foldersOf (EditorBridge& bridge)
{
    return bridge.processor().platform().folders();
}

juce::File settingsFileOf (EditorBridge& bridge, const char* name)
{
    return settings::settingsFile (foldersOf (bridge), name);
}

// Text that does not parse, or parses to anything but an array, gives false.
bool parsesAsArray (const juce::String& text)
{
    const auto parsed = parseOutsideJson (text);
    return parsed.has_value() && parsed->isArray();
}

bool setSavedTracks (const juce::Array<juce::var>& args, EditorBridge& bridge)
{
    // Exactly one argument is required. Once the text proves to be an array within the limit, the
    // page's own text is stored, not a re-serialised copy.
    if (args.size() != 1)
        return false;
    const auto text = args[0].toString();
    if (text.length() > maxSavedTracksCharacters || ! parsesAsArray (text))
        return false;
    return settings::replaceFileWhole (settingsFileOf (bridge, "saved-tracks.json"), text);
}

bool setSearchServices (const juce::Array<juce::var>& args, EditorBridge& bridge)
{
    if (args.size() != 1)
        return false;
    const auto parsed = parseOutsideJson (args[0].toString());
    if (! parsed.has_value() || ! parsed->isArray())
        return false;

    juce::Array<juce::var> services;
    // Each element is compared by its text, so a number or object never matches a key and rejects
    // the whole list. Duplicates keep their first place, e.g. ["tidal","spotify","tidal"] stores
    // ["tidal","spotify"].
    for (const auto& element : *parsed->getArray())
    {
        const auto key = element.toString();
        if (std::none_of (std::begin (searchServiceKeys), std::end (searchServiceKeys), [&key] (const char* known) { return key == known; }))
            return false;
        services.addIfNotAlreadyThere (key);
    }
    // An empty array would leave no service to search, so it is refused and the stored list stays.
    if (services.isEmpty())
        return false;
    // The cleaned list is stored, not the page's text.
    return settings::replaceFileWhole (settingsFileOf (bridge, "search-services.json"), juce::JSON::toString (services, false));
}

void setRecentTracks (const juce::Array<juce::var>& args, EditorBridge& bridge)
{
    if (args.size() != 1)
        return;
    const auto text = args[0].toString();
    // Any JSON value passes, not only an array. Too long or unparsable input is dropped without
    // telling the page.
    if (text.length() > maxPageStateCharacters || ! parseOutsideJson (text).has_value())
        return;
    // The text is written both to the settings file and to the processor state, so getRecentTracks
    // can fall back on the state when the file is missing.
    settings::writeRecentsFile (foldersOf (bridge), text);
    bridge.processor().setStateProperty ("recentTracks", text);
}

juce::String getRecentTracks (EditorBridge& bridge)
{
    auto& folders = foldersOf (bridge);
    // The file wins when it is readable and within the bound. Otherwise the processor state is
    // used and written back, so the next read finds the file.
    if (auto stored = settings::readSettingsFile (settings::recentsFile (folders), settings::utf8BytesFor (maxPageStateCharacters)))
        return *stored;
    const auto kept = bridge.processor().getStateProperty ("recentTracks", juce::String()).toString();
    // An empty state is not written, so no empty file is created.
    if (kept.isNotEmpty())
        settings::writeRecentsFile (folders, kept);
    return kept;
}

bool copyToClipboard (const juce::Array<juce::var>& args, EditorBridge& bridge)
{
    const auto text = textArgument (args, 0);
    // Empty text and text over 512 characters are refused before the desktop is asked. Otherwise
    // the answer is the desktop's result.
    return text.isNotEmpty() && text.length() <= maxClipboardCharacters && bridge.desktop().copyToClipboard (text);
}
} // namespace

void addSettingsNatives (NativeRegistry& registry)
{
    registry.add ("getRecentTracks", [] (const auto&, EditorBridge& bridge, const NativeReply& reply) {
        reply.now (getRecentTracks (bridge));
    });
    registry.add ("setRecentTracks", [] (const auto& args, EditorBridge& bridge, const NativeReply& reply) {
        setRecentTracks (args, bridge);
        reply.nothing();
    });
    registry.add ("getSavedTracks", [] (const auto&, EditorBridge& bridge, const NativeReply& reply) {
        // A missing, unreadable or oversized file gives an empty list rather than an error.
        reply.now (settings::readSettingsFile (settingsFileOf (bridge, "saved-tracks.json"),
                                              settings::utf8BytesFor (maxSavedTracksCharacters)).value_or ("[]"));
    });
    registry.add ("setSavedTracks", [] (const auto& args, EditorBridge& bridge, const NativeReply& reply) {
        reply.now (setSavedTracks (args, bridge));
    });
    registry.add ("getSearchServices", [] (const auto&, EditorBridge& bridge, const NativeReply& reply) {
        // Without a readable stored file the page gets every service, in the order of
        // searchServiceKeys.
        reply.now (settings::readSettingsFile (settingsFileOf (bridge, "search-services.json"), maxSearchServicesFileBytes).value_or (defaultSearchServices));
    });
    registry.add ("setSearchServices", [] (const auto& args, EditorBridge& bridge, const NativeReply& reply) {
        reply.now (setSearchServices (args, bridge));
    });
    registry.add ("getUiState", [] (const auto&, EditorBridge& bridge, const NativeReply& reply) {
        reply.now (bridge.processor().getStateProperty ("uiState", juce::String()).toString());
    });
    registry.add ("setUiState", [] (const auto& args, EditorBridge& bridge, const NativeReply& reply) {
        const auto text = textArgument (args, 0);
        // Over-long state is dropped silently and the old state kept. The text is not checked as
        // JSON.
        if (text.length() <= maxPageStateCharacters)
            bridge.processor().setStateProperty ("uiState", text);
        reply.nothing();
    });
    registry.add ("getSearchWindowState", [] (const auto&, EditorBridge& bridge, const NativeReply& reply) {
        // Read from a processor member rather than through getStateProperty.
        reply.now (bridge.processor().searchWindowState);
    });
    // Any count but one clears the state.
    registry.add ("setSearchWindowState", [] (const auto& args, EditorBridge& bridge, const NativeReply& reply) {
        const auto text = args.size() == 1 ? args[0].toString() : juce::String();
        // Too long: the answer is false and the previous state stays.
        if (text.length() > maxSearchWindowCharacters)
            return reply.now (false);
        bridge.processor().searchWindowState = text;
        reply.now (true);
    });
    registry.add ("getGainTarget", [] (const auto&, EditorBridge& bridge, const NativeReply& reply) {
        // The answer is "a" until the page stores a target.
        reply.now (bridge.processor().getStateProperty ("gainTarget", "a").toString());
    });
    registry.add ("setGainTarget", [] (const auto& args, EditorBridge& bridge, const NativeReply& reply) {
        // Anything but exactly "b" stores "a", so the property only ever holds those two.
        bridge.processor().setStateProperty ("gainTarget", textArgument (args, 0) == "b" ? "b" : "a");
        reply.nothing();
    });
    registry.add ("copyToClipboard", [] (const auto& args, EditorBridge& bridge, const NativeReply& reply) {
        reply.now (copyToClipboard (args, bridge));
    });
    registry.add ("getHostName", [] (const auto&, EditorBridge&, const NativeReply& reply) {
        reply.now (juce::String (juce::PluginHostType().getHostDescription()));
    });
    registry.add ("supportLog", [] (const auto& args, EditorBridge& bridge, const NativeReply& reply) {
        // Only the first argument is logged; a call without arguments writes nothing.
        if (! args.isEmpty())
        {
            auto& platform = bridge.processor().platform();
            supportlog::writeSupportLog (platform.folders(), platform.clock(), args[0].toString());
        }
        reply.nothing();
    });
    registry.add ("debugLog", [] (const auto&, EditorBridge&, const NativeReply& reply) {
        // Arguments are ignored; the page still gets an answer.
        reply.nothing();
    });
    registry.add ("releaseKeyboardFocusToHost", [] (const auto&, EditorBridge& bridge, const NativeReply& reply) {
        bridge.releaseKeyboardFocusToHost();
        reply.nothing();
    });
}
