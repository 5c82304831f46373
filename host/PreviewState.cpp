/*
 * Reads and rewrites controls that exist only in a hosted plug-in's saved state. The host's blob
 * is parsed as XML, and the plug-in's own XML is decoded from the base64 text of its component
 * child. A PARAM child is then found or added, and both layers are re-encoded and loaded back.
 * Reads take the same two-layer path without writing anything.
 */
#include "host/PreviewState.h"

namespace pluginhost
{
namespace
{
// JUCE's VST3 host keeps the plug-in's own state blob, base64-encoded, in the
// "IComponent" child of its "VST3PluginState" wrapper.
const char* const componentTag = "IComponent";

std::unique_ptr<juce::XmlElement> wrapperState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    instance.getStateInformation (block);
    // The result is null when the blob is not JUCE binary XML, which both callers treat as state
    // not in the expected form.
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

std::unique_ptr<juce::XmlElement> pluginState (const juce::XmlElement& wrapper)
{
    const auto* component = wrapper.getChildByName (componentTag);
    juce::MemoryBlock blob;
    // getAllSubText joins the child's text nodes into one base64 string; a missing child or
    // undecodable text gives null.
    if (component == nullptr || ! blob.fromBase64Encoding (component->getAllSubText()))
        return nullptr;
    // The plug-in's blob may be followed by the VST3 client's private data.
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
}

juce::XmlElement* controlElement (juce::XmlElement& state, const juce::String& id)
{
    // The first PARAM with a matching id wins, so a later duplicate is neither read nor changed.
    for (auto* child : state.getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == id)
            return child;
    return nullptr;
}
} // namespace

bool editSavedState (juce::AudioPluginInstance& instance, const std::function<void (juce::XmlElement&)>& change)
{
    const auto wrapper = wrapperState (instance);
    const auto state = wrapper != nullptr ? pluginState (*wrapper) : nullptr;
    if (state == nullptr)
        return false;

    change (*state);

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*state, blob);
    // This cannot be null here, because pluginState already returned null when the child was
    // missing.
    auto* component = wrapper->getChildByName (componentTag);
    // The old text goes before the new base64 is added, so the next getAllSubText reads only the
    // new blob.
    component->deleteAllTextElements();
    component->addTextElement (blob.toBase64Encoding());

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*wrapper, block);
    instance.setStateInformation (block.getData(), (int) block.getSize());
    return true;
}

bool setSavedControl (juce::AudioPluginInstance& instance, const juce::String& id, float value)
{
    return editSavedState (instance,
                           [&] (juce::XmlElement& state)
                           {
                               auto* control = controlElement (state, id);
                               if (control == nullptr)
                               {
                                   control = state.createNewChildElement ("PARAM");
                                   control->setAttribute ("id", id);
                               }
                               // The value is stored as a double attribute; savedControl reads it
                               // back with getDoubleAttribute and narrows it to float.
                               control->setAttribute ("value", (double) value);
                           });
}

float savedControl (juce::AudioPluginInstance& instance, const juce::String& id, float fallback)
{
    const auto wrapper = wrapperState (instance);
    const auto state = wrapper != nullptr ? pluginState (*wrapper) : nullptr;
    auto* control = state != nullptr ? controlElement (*state, id) : nullptr;
    // A PARAM without a value attribute also yields fallback.
    return control != nullptr ? (float) control->getDoubleAttribute ("value", fallback) : fallback;
}
} // namespace pluginhost
