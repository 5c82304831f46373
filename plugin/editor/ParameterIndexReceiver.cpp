#include "plugin/editor/ParameterIndexReceiver.h"

#include <cmath>

ParameterIndexReceiver::ParameterIndexReceiver (int count) : parameterCount (count) {}

juce::WebBrowserComponent::Options ParameterIndexReceiver::buildOptions (const juce::WebBrowserComponent::Options& initialOptions)
{
    return initialOptions.withEventListener (eventId, [this] (const juce::var& reported) { receive (reported); });
}

void ParameterIndexReceiver::receive (const juce::var& reported)
{
    // Compared as a number before any conversion: a page's 1e300 or NaN has
    // no integer value.
    const auto number = reported.isInt() || reported.isInt64() || reported.isDouble() ? static_cast<double> (reported) : -1.0;
    const auto isIndex = number >= 0.0 && number < (double) parameterCount && number == std::floor (number);
    index = isIndex ? static_cast<int> (number) : -1;
}
