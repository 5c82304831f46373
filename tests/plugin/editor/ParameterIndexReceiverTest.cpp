/*
 * Checks that the receiver made for three parameters registers its event listener and keeps only
 * reports naming an existing index as a whole number from 0 to 2, answering -1 for anything else.
 */
#include "plugin/editor/ParameterIndexReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace
{
struct ReportCase
{
    juce::var reported;
    int answered;
};

// The host looks the answer up in its own table without checking it.
TEST (ParameterIndexReceiver, OnlyTheIndexOfAnExistingParameterReachesTheHost)
{
    ParameterIndexReceiver receiver (3);
    const auto options = receiver.buildOptions (juce::WebBrowserComponent::Options {});
    const auto& listeners = options.getEventListeners();
    const auto found = std::find_if (listeners.begin(), listeners.end(),
                                     [] (const auto& listener) { return listener.first == juce::Identifier (ParameterIndexReceiver::eventId); });
    ASSERT_NE (found, listeners.end());
    EXPECT_EQ (receiver.getControlParameterIndex(), -1);

    const ReportCase cases[] = {
        { 0, 0 },
        { 2, 2 },
        { 2.0, 2 },
        { 3, -1 },
        { -1, -1 },
        { -7, -1 },
        { 1.5, -1 },
        { juce::var ((juce::int64) 4294967297LL), -1 },
        { 1e300, -1 },
        { std::numeric_limits<double>::quiet_NaN(), -1 },
        { "1", -1 },
        { juce::var(), -1 },
    };
    for (const auto& c : cases)
    {
        // Setting index 1 first shows that a refused report resets the answer to -1 rather than
        // leaving the earlier index; 4294967297 is 2^32 + 1, which would read as 1 if cut to 32
        // bits.
        found->second (juce::var (1)); // something held before each report
        found->second (c.reported);
        EXPECT_EQ (receiver.getControlParameterIndex(), c.answered) << c.reported.toString();
    }
}
} // namespace
