#pragma once

#include "platform/Mutexes.h"
#include "platform/Sections.h"
#include "shared/MappedSection.h"
#include "shared/ReferenceMeterSection.h"
#include "shared/SondrelixSection.h"

#include <memory>

// The helper's attach of the two sections its clients create. The helper never
// creates them: it probes, takes the client's singleton mutex, then maps the
// existing section and keeps it only in the layout it knows. What to log for
// each outcome is the caller's.
namespace shared
{
enum class AttachOutcome
{
    noSection,   // nobody holds the section
    olderHelper, // another helper holds the client's mutex
    mapFailed,   // the section went away or could not be mapped
    wrongLayout, // mapped, but magic or version differ; the view was dropped
    attached
};

template <typename Section>
struct Attachment
{
    AttachOutcome outcome = AttachOutcome::noSection;
    MappedSection<Section> section; // set only when attached
};

// `clientMutex` is the helper's hold on the client's singleton mutex: taken here
// when not yet held and kept by the caller for the process life. A mutex that
// cannot be created at all does not block the attach.
Attachment<ReferenceMeterSection> attachExistingReferenceMeter (platform::Sections& sections, platform::Mutexes& mutexes,
                                                                std::unique_ptr<platform::NamedMutex>& clientMutex);

// As above; an attached section whose pathSequence a dead helper left odd is
// closed (made even).
Attachment<SondrelixSection> attachExistingSondrelix (platform::Sections& sections, platform::Mutexes& mutexes,
                                                      std::unique_ptr<platform::NamedMutex>& clientMutex);
} // namespace shared
