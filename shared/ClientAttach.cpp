/*
 * Attaches the helper to the shared sections its clients create, taking the same steps for both:
 * check that the section exists, hold the client's singleton mutex, map the section with the size
 * of its layout, and check its magic and version. Each failed step returns its own outcome with an
 * empty section, leaving logging to the caller. The Sondrelix attach also closes a write sequence
 * left open.
 */
#include "shared/ClientAttach.h"

#include "shared/SectionInitialisers.h"
#include "shared/SequenceCounter.h"
#include "shared/SingletonMutexes.h"

#include <string_view>

namespace shared
{
namespace
{
// False only when another helper already holds the mutex.
bool holdClientMutex (platform::Mutexes& mutexes, std::string_view mutexName,
                      std::unique_ptr<platform::NamedMutex>& clientMutex)
{
    // A mutex held from an earlier call is kept, so retries never create a second one.
    if (clientMutex != nullptr)
        return true;
    auto result = mutexes.createOwned (mutexName);
    // Only alreadyExists means another helper; any other failure leaves clientMutex empty and the
    // attach goes on.
    if (result.outcome == platform::MutexOutcome::alreadyExists)
        return false;
    clientMutex = std::move (result.mutex);
    return true;
}

template <typename Section>
Attachment<Section> attachExisting (platform::Sections& sections, platform::Mutexes& mutexes,
                                    std::unique_ptr<platform::NamedMutex>& clientMutex, std::string_view sectionName,
                                    std::string_view mutexName)
{
    // A missing section returns before the mutex is touched, so clientMutex stays as it was.
    if (! sections.exists (sectionName))
        return { AttachOutcome::noSection, {} };
    if (! holdClientMutex (mutexes, mutexName, clientMutex))
        return { AttachOutcome::olderHelper, {} };

    // The view is opened with the size of the layout this build knows; adopt yields an empty
    // section when nothing was mapped.
    auto section = MappedSection<Section>::adopt (sections.openExisting (sectionName, sizeof (Section)));
    if (! section)
        return { AttachOutcome::mapFailed, {} };
    // Returning without the section drops the mapped view, so a layout of another magic or version
    // is never read.
    if (! holdsLayout (*section))
        return { AttachOutcome::wrongLayout, {} };
    return { AttachOutcome::attached, std::move (section) };
}
} // namespace

Attachment<ReferenceMeterSection> attachExistingReferenceMeter (platform::Sections& sections, platform::Mutexes& mutexes,
                                                                std::unique_ptr<platform::NamedMutex>& clientMutex)
{
    return attachExisting<ReferenceMeterSection> (sections, mutexes, clientMutex, referenceMeterSectionName,
                                                  referenceMeterClientMutexName);
}

Attachment<SondrelixSection> attachExistingSondrelix (platform::Sections& sections, platform::Mutexes& mutexes,
                                                      std::unique_ptr<platform::NamedMutex>& clientMutex)
{
    auto attachment = attachExisting<SondrelixSection> (sections, mutexes, clientMutex, sondrelixSectionName,
                                                        sondrelixClientMutexName);
    // Only an attached section is touched; makeSequenceEven leaves a pathSequence that is already
    // even closed.
    if (attachment.outcome == AttachOutcome::attached)
        makeSequenceEven (attachment.section->pathSequence);
    return attachment;
}
} // namespace shared
