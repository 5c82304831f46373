#pragma once

#include "platform/Sections.h"
#include "shared/AudioRingSection.h"
#include "shared/MappedSection.h"
#include "shared/ReferenceMeterSection.h"
#include "shared/SectionInitialisers.h"
#include "shared/StereoFieldSection.h"

#include <cstdint>

// Create-or-open of the sections a side may create itself. Each returns an
// empty MappedSection when the section could not be created or mapped; the
// caller tries again on its next tick.
namespace shared
{
// The plug-in's mapping of the reference-meter section: initialised when new or
// in another layout, then stamped with this host and its heartbeat, and the
// three reset counters bumped once so that a served helper starts B afresh.
MappedSection<ReferenceMeterSection> createReferenceMeterSection (platform::Sections& sections, uint32_t hostProcessId,
                                                                  int64_t heartbeatMs);

// Kept as it is only when it already existed with the right magic and version.
MappedSection<AudioRingSection> openAudioRing (platform::Sections& sections);

// Initialised whenever magic or version differ, whoever created it.
MappedSection<StereoFieldSection> openStereoFieldSection (platform::Sections& sections, InitialisingSide side);
} // namespace shared
