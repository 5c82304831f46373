#include "plugin/editor/NowPlayingNatives.h"

#include "plugin/editor/NativeAnswers.h"

namespace natives
{
juce::var nowPlayingToJson (const NowPlayingInfo& info)
{
    return makeObject ({ { "valid", info.valid },
                         { "sourceAppId", info.sourceAppId },
                         { "title", info.title },
                         { "artist", info.artist },
                         { "album", info.album },
                         { "elapsedSeconds", info.elapsedSeconds },
                         { "durationSeconds", info.durationSeconds },
                         { "isPlaying", info.isPlaying },
                         { "infoTimestampEpoch", info.infoTimestampEpoch },
                         { "artworkDataUrl", info.artworkDataUrl } });
}
} // namespace natives
