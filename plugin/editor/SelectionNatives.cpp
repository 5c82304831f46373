/*
 * Starts playback of a reference track the page picked, in Spotify, Tidal or Apple Music, and
 * prepares the processor for a reference load. Tidal and Apple Music share one four-argument
 * opener. Results from the players come back through selectionResultRelay, which posts the text to
 * the page later.
 */
#include "plugin/editor/SelectionNatives.h"

#include "plugin/editor/NativeRegistry.h"
#include "plugin/players/ExternalPlayers.h"
#include "plugin/processor/DuoflectProcessor.h"

namespace natives
{
namespace
{
// The last audio block must be this recent for the host to count as running; a block stamped 600
// ms ago counts as stopped even while hostPlaying is set.
constexpr juce::int64 hostRunningWithinMs = 500;

bool isHostRunning (DuoflectProcessor& processor)
{
    const auto now = processor.getEnvironment().platform().clock().wallMillis();
    return processor.hostPlaying.load() && now - processor.lastBlockStampMs.load() < hostRunningWithinMs;
}

using Opener = void (ExternalPlayers::*) (const juce::String&, const juce::String&, const juce::String&, ExternalPlayers::ResultCallback);

void openWithFourArguments (ExternalPlayers& players, Opener open, const juce::Array<juce::var>& args, const NativeReply& reply)
{
    // A wrong argument count answers at once with the unavailable text and never calls the
    // players.
    if (args.size() != 4)
    {
        reply.now (searchUnavailableText);
        return;
    }
    // The album is part of the page's call but not of the opening.
    (players.*open) (args[0].toString(), args[1].toString(), args[2].toString(), selectionResultRelay (reply));
}
} // namespace

std::function<void (juce::String)> selectionResultRelay (const NativeReply& reply)
{
    // The reply is captured by copy, so the result text can be posted whenever the players finish.
    return [reply] (juce::String text) { reply.later (text); };
}

void playTrackUri (DuoflectProcessor& processor, ExternalPlayers& players, const juce::Array<juce::var>& args,
                   const NativeReply& reply)
{
    const auto uri = textArgument (args, 0);
    // A URI the check rejects answers null at once, before the other arguments are checked or the
    // side changes.
    if (! ExternalPlayers::isSpotifyTrackUri (uri))
    {
        reply.nothing();
        return;
    }
    // An argument made only of spaces trims to empty and counts as missing.
    if (args.size() < 3 || args[1].toString().trim().isEmpty() || args[2].toString().trim().isEmpty())
    {
        reply.now (selectAgainText);
        return;
    }
    // The switch to B happens before the selection is handed on, so it stands even if the players
    // later report a failure.
    processor.switchToB();
    players.selectSpotifyTrack (uri, args[1].toString(), args[2].toString(), selectionResultRelay (reply));
}

void playTidalSelection (ExternalPlayers& players, const juce::Array<juce::var>& args, const NativeReply& reply)
{
    openWithFourArguments (players, &ExternalPlayers::selectTidalTrack, args, reply);
}

void playAppleMusicSelection (ExternalPlayers& players, const juce::Array<juce::var>& args, const NativeReply& reply)
{
    openWithFourArguments (players, &ExternalPlayers::selectAppleMusicTrack, args, reply);
}

juce::var prepareReferenceLoad (DuoflectProcessor& processor, const juce::Array<juce::var>& args)
{
    if (args.size() != 2)
        return {};
    // The processor switches to B only while the host seems stopped and B is not already selected;
    // during playback the current side is kept.
    if (! isHostRunning (processor) && ! processor.isBSelected())
        processor.switchToB();
    processor.beginReferenceLoad (args[0].toString(), args[1].toString());
    return {};
}
} // namespace natives

void addSelectionNatives (NativeRegistry& registry)
{
    registry.add ("prepareReferenceLoad", [] (const auto& args, EditorBridge& bridge, const NativeReply& reply)
                  { reply.now (natives::prepareReferenceLoad (bridge.processor(), args)); });
    registry.add ("playAppleMusicSelection", [] (const auto& args, EditorBridge& bridge, const NativeReply& reply)
                  { natives::playAppleMusicSelection (bridge.processor().getEnvironment().players(), args, reply); });
    registry.add ("playTidalSelection", [] (const auto& args, EditorBridge& bridge, const NativeReply& reply)
                  { natives::playTidalSelection (bridge.processor().getEnvironment().players(), args, reply); });
    registry.add ("playTrackUri", [] (const auto& args, EditorBridge& bridge, const NativeReply& reply)
                  {
                      auto& processor = bridge.processor();
                      natives::playTrackUri (processor, processor.getEnvironment().players(), args, reply);
                  });
}
