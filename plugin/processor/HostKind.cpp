/*
 * Works out the host once per process with JUCE's host detection and caches both flags in a
 * function-local static.
 */
#include "plugin/processor/HostKind.h"

#include <juce_audio_processors/juce_audio_processors.h>

HostKind HostKind::ofThisProcess()
{
    static const HostKind kind = []
    {
        const juce::PluginHostType host;
        HostKind k;
        k.live = host.isAbletonLive();
        k.proToolsCubaseOrNuendo = host.isProTools() || host.isCubase() || host.isCubaseBridged() || host.isNuendo();
        return k;
    }();
    return kind;
}
