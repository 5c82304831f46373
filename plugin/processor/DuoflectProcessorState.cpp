/*
 * Guards the parameter tree's root properties with statePropertyLock and serialises the tree for
 * the host. Saving copies the tree under the lock and writes each preview control into the copy as
 * a parameter child. Restoring reads and normalises the saved tree, then sets every preview
 * control from it, or to its default. Finally the tree is swapped in under the lock inside
 * abSwitch.changeQuietly.
 */
#include "plugin/processor/DuoflectProcessor.h"

#include "plugin/processor/SavedState.h"

// The state tree: its root properties, and the host's save and restore of it.

juce::var DuoflectProcessor::getStateProperty (const juce::Identifier& name, const juce::var& defaultValue) const
{
    const juce::ScopedLock hold (statePropertyLock);
    return parameters.state.getProperty (name, defaultValue);
}

void DuoflectProcessor::setStateProperty (const juce::Identifier& name, const juce::var& value)
{
    const juce::ScopedLock hold (statePropertyLock);
    parameters.state.setProperty (name, value, nullptr);
}

void DuoflectProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree copy;
    {
        const juce::ScopedLock hold (statePropertyLock);
        // Only the copy is made under the lock; the preview controls are then written into the
        // copy, not into the live tree.
        copy = parameters.copyState();
    }

    for (const auto& control : previewControls)
    {
        auto child = copy.getChildWithProperty (savedstate::idProperty, juce::String (control.name));
        // A control without a saved child gets one appended, so the saved data carries every
        // preview control.
        if (! child.isValid())
        {
            child = juce::ValueTree (savedstate::parameterTag);
            child.setProperty (savedstate::idProperty, juce::String (control.name), nullptr);
            copy.appendChild (child, nullptr);
        }
        child.setProperty (savedstate::valueProperty, control.get(), nullptr);
    }

    if (const auto xml = copy.createXml())
        copyXmlToBinary (*xml, destData);
}

void DuoflectProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto restored = savedstate::read (data, sizeInBytes, parameters.state.getType());
    // Unreadable or mismatched data leaves the current state untouched.
    if (! restored.isValid())
        return;
    savedstate::normaliseParameterValues (restored, parameters);
    for (auto& control : previewControls)
    {
        const auto child = restored.getChildWithProperty (savedstate::idProperty, juce::String (control.name));
        const auto saved = child.getPropertyPointer (savedstate::valueProperty);
        // A control absent from the save, or saved without a value, returns to its default rather
        // than keeping its current value.
        control.setValue (saved != nullptr ? (float) static_cast<double> (*saved) : control.defaultValue);
    }

    // Restoring a project saved on B must not start the music app.
    abSwitch.changeQuietly (
        [this, &restored]
        {
            const juce::ScopedLock hold (statePropertyLock);
            parameters.replaceState (restored);
        });
}
