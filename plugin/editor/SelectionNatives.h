#pragma once

#include "plugin/editor/NativeReply.h"

#include <juce_core/juce_core.h>

class DuoflectProcessor;
class ExternalPlayers;

// Opening the track the user picked in the page's search in its music app,
// and telling the processor that a reference is about to load.
namespace natives
{
inline const juce::String selectAgainText = "Select the song again from search.";
inline const juce::String searchUnavailableText = "Search unavailable.";

// The one result text of an opening request, posted to the message thread
// and given to the page only while it is still alive.
std::function<void (juce::String)> selectionResultRelay (const NativeReply& reply);

// (uri, title, artist): nothing at once for a link that is not a Spotify
// track; the select-again text at once without a title or an artist; else
// B is selected and the result text comes later.
void playTrackUri (DuoflectProcessor& processor, ExternalPlayers& players, const juce::Array<juce::var>& args,
                   const NativeReply& reply);
// (id or link, title, artist, album), exactly four: the result text later;
// any other count: "Search unavailable." at once. Neither selects B.
void playTidalSelection (ExternalPlayers& players, const juce::Array<juce::var>& args, const NativeReply& reply);
void playAppleMusicSelection (ExternalPlayers& players, const juce::Array<juce::var>& args, const NativeReply& reply);

// (title, service), exactly two: selects B while the host is stopped, then
// begins the processor's load confirmation. Answers nothing.
juce::var prepareReferenceLoad (DuoflectProcessor& processor, const juce::Array<juce::var>& args);
} // namespace natives
