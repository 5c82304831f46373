#pragma once

// The hosts whose habits the processor's run detection depends on.
struct HostKind
{
    // Any Ableton Live: it stops calling the plug-in whenever its transport stops.
    bool live = false;
    // Pro Tools, Cubase (bridged too) or Nuendo: missing blocks never mean stopped.
    bool proToolsCubaseOrNuendo = false;

    // The host this process runs in, worked out once.
    static HostKind ofThisProcess();
};
