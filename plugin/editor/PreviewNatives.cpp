/*
 * Relays the codec preview's status and control changes between the page and the processor, each
 * answered at once.
 */
#include "plugin/editor/PreviewNatives.h"

#include "plugin/editor/AtOnceNatives.h"
#include "plugin/processor/DuoflectProcessor.h"

namespace natives
{
juce::var getPreviewState (DuoflectProcessor& processor)
{
    return processor.getPreviewStatus();
}

juce::var setPreviewControl (DuoflectProcessor& processor, const juce::Array<juce::var>& args)
{
    // Any other argument count answers nothing and leaves the preview untouched.
    if (args.size() != 2)
        return {};
    return processor.setPreviewControl (args[0].toString(), args[1]);
}
} // namespace natives

void addPreviewNatives (NativeRegistry& registry)
{
    natives::addAtOnce (registry, "getPreviewState", natives::getPreviewState);
    natives::addAtOnce (registry, "setPreviewControl", natives::setPreviewControl);
}
