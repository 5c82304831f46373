#pragma once

#include "shared/AudioRingSection.h"
#include "shared/ReferenceMeterSection.h"
#include "shared/SondrelixSection.h"
#include "shared/StereoFieldSection.h"

// The initial contents of each section, and whether a view holds the layout
// this build knows (magic and version). Initialisers write magic and version
// last, so a reader never takes a half-initialised section for a valid one.
namespace shared
{
bool holdsLayout (ReferenceMeterSection& section);
bool holdsLayout (StereoFieldSection& section);
bool holdsLayout (AudioRingSection& section);
bool holdsLayout (SondrelixSection& section);

void initialiseReferenceMeterSection (ReferenceMeterSection& section);

// The helper clears the whole header first; the plug-in leaves magic and
// version to the final stores.
enum class InitialisingSide
{
    helper,
    plugin
};
void initialiseStereoFieldSection (StereoFieldSection& section, InitialisingSide side);

void initialiseAudioRing (AudioRingSection& section);

// The helper's re-initialisation of a section the sibling left in another
// layout: everything zero, then magic and version.
void reinitialiseSondrelixSection (SondrelixSection& section);
} // namespace shared
