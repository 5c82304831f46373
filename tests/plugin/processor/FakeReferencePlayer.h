#pragma once

#include "plugin/processor/ReferencePlayer.h"

#include <functional>
#include <string>
#include <vector>

// Records the commands it is given, in order, and holds each query until the
// test answers it (on the test's thread, as a worker would).
class FakeReferencePlayer : public ReferencePlayer
{
public:
    struct Query
    {
        NowPlayingCallback callback;
        bool withArtwork;
    };

    void fetchNowPlayingInfo (NowPlayingCallback callback, bool withArtwork) override
    {
        queries.push_back ({ std::move (callback), withArtwork });
    }
    void playExternalPlayback() override { commands.push_back ("play"); }
    void pauseExternalPlayback() override
    {
        ++selectionGeneration;
        commands.push_back ("pause");
    }
    void seekWindowsReferenceTrack (double seconds, const juce::String& appId, const juce::String& trackKey,
                                    bool resume) override
    {
        commands.push_back ("seek " + juce::String (seconds, 3).toStdString() + " " + appId.toStdString() + " "
                            + trackKey.toStdString() + (resume ? " resume" : ""));
        seekSeconds.push_back (seconds);
    }

    // Answers every pending query asked with (or without) artwork; returns how many.
    int answer (bool withArtwork, const NowPlayingInfo& info)
    {
        int answered = 0;
        for (auto it = queries.begin(); it != queries.end();)
        {
            if (it->withArtwork != withArtwork)
            {
                ++it;
                continue;
            }
            auto callback = std::move (it->callback);
            it = queries.erase (it);
            callback (info);
            ++answered;
        }
        return answered;
    }

    int pending (bool withArtwork) const
    {
        int n = 0;
        for (const auto& q : queries)
            n += q.withArtwork == withArtwork ? 1 : 0;
        return n;
    }

    std::vector<Query> queries;
    std::vector<std::string> commands;
    std::vector<double> seekSeconds;
    int selectionGeneration = 0;
};
