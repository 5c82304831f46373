#pragma once

#include "plugin/editor/EditorBridge.h"
#include "plugin/editor/NativeReply.h"

#include <map>

// A native as the concern files write it: the page's arguments, the bridge to
// the editor and the reply it owes.
using NativeHandler = std::function<void (const juce::Array<juce::var>& args, EditorBridge& bridge, const NativeReply& reply)>;

// The natives by name. Each concern adds its own in a file of its own; the
// registry hands JUCE exactly the fixed list of names.
class NativeRegistry
{
public:
    void add (const char* name, NativeHandler handler);
    bool contains (const char* name) const;

    // withNativeFunction for every name, in the fixed order.
    juce::WebBrowserComponent::Options applyTo (juce::WebBrowserComponent::Options options, EditorBridge& bridge) const;

private:
    std::map<juce::String, NativeHandler> handlers;
};

// The 54 names the page may call, in registration order.
const juce::StringArray& nativeNames();

// Argument reading: an absent argument takes the stated default.
juce::String textArgument (const juce::Array<juce::var>& args, int index, const juce::String& fallback = {});
int integerArgument (const juce::Array<juce::var>& args, int index, int fallback);
bool flagArgument (const juce::Array<juce::var>& args, int index, bool fallback);
// A number the page sent or the saved state holds; one that is not finite becomes `fallback`.
double finiteOr (const juce::var& value, double fallback);

// The concerns; each adds its natives.
void addWindowNatives (NativeRegistry& registry);
void addSettingsNatives (NativeRegistry& registry);
void addTutorialNatives (NativeRegistry& registry);
void addUpdateNatives (NativeRegistry& registry);
void addMeterNatives (NativeRegistry& registry);
void addLoudnessCentreNatives (NativeRegistry& registry);
void addStereoFieldNatives (NativeRegistry& registry);
void addNowPlayingNatives (NativeRegistry& registry);
void addSelectionNatives (NativeRegistry& registry);
void addLoopNatives (NativeRegistry& registry);
void addSyncNatives (NativeRegistry& registry);
void addPreviewNatives (NativeRegistry& registry);
void addPassThroughNatives (NativeRegistry& registry);

// The web view's options for one browser of this editor.
juce::WebBrowserComponent::Options makeWebOptions (EditorBridge& bridge);
