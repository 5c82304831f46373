/*
 * Builds the stereo panel's answer from shared sections. A's section lives in the processor and
 * B's comes from the process-wide environment, and each read also raises that section's analysis
 * request. audioAccess answers "status" from the helper link and every other command with an
 * unsupported reply.
 */
#include "plugin/editor/StereoFieldNatives.h"

#include "plugin/editor/NativeAnswers.h"
#include "plugin/editor/NativeRegistry.h"
#include "plugin/processor/DuoflectProcessor.h"
#include "shared/SharedField.h"

#include <array>

namespace natives
{
namespace
{
// One side's picture; each value read once, so two publishes may mix.
juce::var pictureOf (shared::StereoFieldSection& picture, int32_t frame)
{
    // Every value is a separate load, so bins, correlation and the rest may come from different
    // publishes.
    std::array<float, shared::stereoFieldBinCount> bins {};
    for (int bin = 0; bin < shared::stereoFieldBinCount; ++bin)
        bins[(std::size_t) bin] = shared::loadShared (picture.bins[bin]);
    return makeObject ({ { "bins", makeNumberArray (bins) },
                         { "correlation", shared::loadShared (picture.correlation) },
                         { "width", shared::loadShared (picture.width) },
                         { "balanceDb", shared::loadShared (picture.balanceDb) },
                         { "levelDb", shared::loadShared (picture.levelDb) },
                         { "frame", (int) frame } });
}

juce::var captureStatus (DuoflectProcessor& processor)
{
    // One status read supplies availability, status, block count and peak together.
    const auto snapshot = processor.helperLink.readMeterSectionStatus();
    return makeObject ({ { "available", snapshot.helperAlive },
                         { "status", (int) snapshot.helperStatus },
                         { "blocks", snapshot.packetCount() },
                         { "peak", snapshot.display.packetPeak },
                         { "bSelected", processor.isBSelected() } });
}

juce::var unsupported()
{
    return makeObject ({ { "supported", false } });
}
} // namespace

juce::var getStereoField (DuoflectProcessor& processor, shared::StereoFieldSection* section)
{
    auto& a = processor.aStereoField;
    // Raised on every call, whether or not the picture is used.
    shared::lockedIncrement (a.analysisRequest);

    auto answer = juce::DynamicObject::Ptr (new juce::DynamicObject());
    answer->setProperty ("a", pictureOf (a, shared::loadShared (a.frame)));
    if (section != nullptr)
    {
        shared::lockedIncrement (section->analysisRequest);
        const auto frame = shared::loadShared (section->frame);
        // Frame 0 means B's analyser has not published yet. A picture from a helper that is no
        // longer alive is also left out, so the answer then has no "b" key.
        if (frame != 0 && processor.helperLink.readMeterSectionStatus().helperAlive)
            answer->setProperty ("b", pictureOf (*section, frame));
    }
    return juce::var (answer.get());
}

void audioAccess (DuoflectProcessor& processor, const juce::Array<juce::var>& args, const NativeReply& reply,
                  const DetachedStarter& startWorker)
{
    if (textArgument (args, 0, "inspect") == "status")
    {
        reply.now (captureStatus (processor));
        return;
    }
    // A worker that cannot start must not leave the page waiting.
    if (! startWorker ([reply] { reply.later (unsupported()); }))
        reply.now (unsupported());
}
} // namespace natives

void addStereoFieldNatives (NativeRegistry& registry)
{
    registry.add ("getStereoField", [] (const auto&, EditorBridge& bridge, const NativeReply& reply)
                  { reply.now (natives::getStereoField (bridge.processor(), bridge.processor().getEnvironment().stereoFieldSection())); });
    registry.add ("audioAccess", [] (const auto& args, EditorBridge& bridge, const NativeReply& reply)
                  { natives::audioAccess (bridge.processor(), args, reply); });
}
