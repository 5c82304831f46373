#include "plugin/editor/SelectionNatives.h"

#include "plugin/players/ExternalPlayers.h"
#include "plugin/processor/DuoflectProcessor.h"

namespace natives
{
namespace
{
constexpr juce::int64 hostRunningWithinMs = 500;

bool isHostRunning (DuoflectProcessor& processor)
{
    const auto now = processor.getEnvironment().platform().clock().wallMillis();
    return processor.hostPlaying.load() && now - processor.lastBlockStampMs.load() < hostRunningWithinMs;
}

using Opener = void (ExternalPlayers::*) (const juce::String&, const juce::String&, const juce::String&, ExternalPlayers::ResultCallback);

void openWithFourArguments (ExternalPlayers& players, Opener open, const juce::Array<juce::var>& args, PageAliveFlag pageAlive,
                            Completion completion)
{
    if (args.size() != 4)
    {
        completion (searchUnavailableText);
        return;
    }
    // The album is part of the page's call but not of the opening.
    (players.*open) (args[0].toString(), args[1].toString(), args[2].toString(),
                     selectionResultRelay (std::move (pageAlive), std::move (completion)));
}
} // namespace

std::function<void (juce::String)> selectionResultRelay (PageAliveFlag pageAlive, Completion completion)
{
    return [pageAlive = std::move (pageAlive), completion = std::move (completion)] (juce::String text)
    { answerLater (pageAlive, completion, text); };
}

void playTrackUri (DuoflectProcessor& processor, ExternalPlayers& players, const juce::Array<juce::var>& args,
                   PageAliveFlag pageAlive, Completion completion)
{
    const auto uri = textArgument (args, 0);
    if (! ExternalPlayers::isSpotifyTrackUri (uri))
    {
        completion (juce::var());
        return;
    }
    if (args.size() < 3 || args[1].toString().trim().isEmpty() || args[2].toString().trim().isEmpty())
    {
        completion (selectAgainText);
        return;
    }
    processor.switchToB();
    players.selectSpotifyTrack (uri, args[1].toString(), args[2].toString(),
                                selectionResultRelay (std::move (pageAlive), std::move (completion)));
}

void playTidalSelection (ExternalPlayers& players, const juce::Array<juce::var>& args, PageAliveFlag pageAlive,
                         Completion completion)
{
    openWithFourArguments (players, &ExternalPlayers::selectTidalTrack, args, std::move (pageAlive), std::move (completion));
}

void playAppleMusicSelection (ExternalPlayers& players, const juce::Array<juce::var>& args, PageAliveFlag pageAlive,
                              Completion completion)
{
    openWithFourArguments (players, &ExternalPlayers::selectAppleMusicTrack, args, std::move (pageAlive), std::move (completion));
}

juce::var prepareReferenceLoad (DuoflectProcessor& processor, const juce::Array<juce::var>& args)
{
    if (args.size() != 2)
        return {};
    if (! isHostRunning (processor) && ! processor.isBSelected())
        processor.switchToB();
    processor.beginReferenceLoad (args[0].toString(), args[1].toString());
    return {};
}
} // namespace natives
