#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

// The parameter whose control is under the page's mouse, as the page reports
// it, for the host that asks which parameter the mouse is over. The host uses
// the answer as an index without checking it, so only the index of one of the
// processor's parameters is kept; anything else counts as none (-1).
class ParameterIndexReceiver : public OptionsBuilder<juce::WebBrowserComponent::Options>
{
public:
    static constexpr const char* eventId = "__juce__controlParameterIndexChanged";

    explicit ParameterIndexReceiver (int parameterCount);

    int getControlParameterIndex() const { return index; }

    juce::WebBrowserComponent::Options buildOptions (const juce::WebBrowserComponent::Options& initialOptions) override;

private:
    void receive (const juce::var& reported);

    int parameterCount;
    int index = -1;
};
