/*
 * Checks that the host's realtime playback hands a plug-in a play head on every block, always
 * playing, with a sample time that never goes back and agrees with its seconds, and that the play
 * head is removed once the playback object is gone. PlayHeadReader does the counting on the audio
 * thread, in atomics that the test thread reads after playback ends.
 */
#include "host/RealtimePlayback.h"

#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// Records what the host's play head says on each block, as a plug-in reads it.
class PlayHeadReader final : public juce::AudioProcessor
{
public:
    PlayHeadReader()
        : AudioProcessor (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo())
                              .withOutput ("Out", juce::AudioChannelSet::stereo()))
    {
    }

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override
    {
        const auto* head = getPlayHead();
        // A missing play head is counted the same way as one that gives no position.
        const auto position = head != nullptr ? head->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();
        if (! position.hasValue())
        {
            blocksWithoutPosition.fetch_add (1);
            return;
        }
        if (! position->getIsPlaying())
            blocksNotPlaying.fetch_add (1);
        // Missing times fall back to -1, which the check below counts as inconsistent.
        const auto samples = position->getTimeInSamples().orFallback (-1);
        const auto seconds = position->getTimeInSeconds().orFallback (-1.0);
        // A block is inconsistent if its time went back, or if seconds × 48000 is off from the
        // sample time by more than half a sample. At 512 samples, for example, seconds must be
        // about 0.0106667.
        if (samples < lastSamples.load() || std::abs (seconds * 48000.0 - (double) samples) > 0.5)
            inconsistent.fetch_add (1);
        lastSamples = samples;
        blocks.fetch_add (1);
    }

    std::atomic<int> blocks { 0 }, blocksWithoutPosition { 0 }, blocksNotPlaying { 0 }, inconsistent { 0 };
    std::atomic<juce::int64> lastSamples { 0 };

    const juce::String getName() const override { return "reader"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

TEST (RealtimePlayback, GivesThePlugInAPlayingPlayHeadWhoseTimeMovesWithTheSamples)
{
    PlayHeadReader reader;
    juce::AudioBuffer<float> mix (2, 4800);
    mix.clear();
    {
        pluginhost::RealtimePlayback playback (reader, mix, 48000.0, 512);
        // The playback is destroyed at the closing brace, so the counts below are read with no
        // audio thread left.
        testsupport::eventually ([&] { return reader.blocks.load() >= 20; }, std::chrono::seconds (60));
    }
    ASSERT_GE (reader.blocks.load(), 20);
    EXPECT_EQ (reader.blocksWithoutPosition.load(), 0);
    EXPECT_EQ (reader.blocksNotPlaying.load(), 0);
    EXPECT_EQ (reader.inconsistent.load(), 0);
    // Past the 4800-frame source: the time runs on while the source loops.
    EXPECT_GE (reader.lastSamples.load(), 19 * 512);
    EXPECT_EQ (reader.getPlayHead(), nullptr) << "the play head goes with the playback";
}
} // namespace
