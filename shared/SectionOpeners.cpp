/*
 * Maps each section at its layout's size through platform::Sections and wraps the view in
 * MappedSection, which stays empty when the view is too small or misaligned. It then initialises
 * the contents according to whether the section already existed and whether it holds the expected
 * magic and version.
 */
#include "shared/SectionOpeners.h"

#include "shared/SharedField.h"

namespace shared
{
namespace
{
template <typename Section>
struct Opened
{
    MappedSection<Section> section;
    bool alreadyExisted = false;
};

template <typename Section>
Opened<Section> createOrOpen (platform::Sections& sections, std::string_view name)
{
    // Asks for exactly sizeof (Section); the alreadyExisted flag travels with the view, so callers
    // can tell a fresh section from a reused one.
    auto created = sections.createOrOpen (name, sizeof (Section));
    return { MappedSection<Section>::adopt (std::move (created.view)), created.alreadyExisted };
}
} // namespace

MappedSection<ReferenceMeterSection> createReferenceMeterSection (platform::Sections& sections, uint32_t hostProcessId,
                                                                  int64_t heartbeatMs)
{
    auto opened = createOrOpen<ReferenceMeterSection> (sections, referenceMeterSectionName);
    if (! opened.section)
        return {};

    auto& section = *opened.section;
    // A newly created section is always initialised, even if its bytes happen to carry the right
    // header.
    if (! opened.alreadyExisted || ! holdsLayout (section))
        initialiseReferenceMeterSection (section);

    // Stamped after any initialisation, which would otherwise reset these to zero.
    storeShared (section.hostProcessId, hostProcessId);
    storeShared (section.pluginHeartbeatMs, heartbeatMs);
    lockedIncrement (section.integratedResetRequest);
    lockedIncrement (section.measurement.resetCounter);
    lockedIncrement (section.spectrumResetRequest);
    return std::move (opened.section);
}

MappedSection<AudioRingSection> openAudioRing (platform::Sections& sections)
{
    auto opened = createOrOpen<AudioRingSection> (sections, audioRingSectionName);
    if (opened.section && ! (opened.alreadyExisted && holdsLayout (*opened.section)))
        initialiseAudioRing (*opened.section);
    return std::move (opened.section);
}

MappedSection<StereoFieldSection> openStereoFieldSection (platform::Sections& sections, InitialisingSide side)
{
    auto opened = createOrOpen<StereoFieldSection> (sections, stereoFieldSectionName);
    // Here alreadyExisted is ignored: only magic and version decide.
    if (opened.section && ! holdsLayout (*opened.section))
        initialiseStereoFieldSection (*opened.section, side);
    return std::move (opened.section);
}
} // namespace shared
