/*
 * Drives the plug-in processor's audio path block by block in a ProcessorWorld simulation. A is
 * the host input scaled by gainDb, B is the pass-through ring that a RingWriter fills, and
 * streamActive crossfades between them over 1200 frames (25 ms at 48 kHz). runBlock feeds known
 * input through processBlock, selectB flips the parameter, and startPassThrough brings the ring to
 * a steady state with the reference kept on A. Further tests cover non-finite saved states,
 * preview latency and bypass delay, the meters, momentary history and the helper's launch
 * back-off.
 */
#include "tests/plugin/processor/ProcessorWorld.h"
#include "tests/plugin/processor/RingWriter.h"
#include "tests/plugin/processor/TempFolder.h"

#include "shared/SharedField.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{
// Reports only the playing flag and the time in seconds; tests move both by hand between blocks.
class FakePlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSeconds (seconds);
        return info;
    }

    bool playing = false;
    double seconds = 0.0;
};

class DuoflectProcessorAudioTest : public ::testing::Test
{
protected:
    void prepare (double rate, int blockFrames)
    {
        processor->setRateAndBufferSizeDetails (rate, blockFrames);
        processor->prepareToPlay (rate, blockFrames);
    }

    // One block of input: 0.5 left, -0.5 right (or a 1 kHz tone of the given
    // amplitude), further channels 0.3.
    juce::AudioBuffer<float> runBlock (int frames, int channels = 2, float toneAmplitude = 0.0f)
    {
        juce::AudioBuffer<float> buffer (channels, frames);
        for (int i = 0; i < frames; ++i)
        {
            // toneFrame keeps running across calls so the tone's phase continues from block to
            // block; the phase is always computed at 48 kHz, whatever rate was prepared. The right
            // channel gets the negated left sample.
            const auto a = toneAmplitude > 0.0f
                               ? toneAmplitude * (float) std::sin (2.0 * std::numbers::pi * 1000.0 * (double) toneFrame++ / 48000.0)
                               : 0.5f;
            buffer.setSample (0, i, a);
            buffer.setSample (1, i, -a);
            for (int c = 2; c < channels; ++c)
                buffer.setSample (c, i, 0.3f);
        }
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        return buffer;
    }

    void selectB (bool b) { ProcessorWorld::setParameter (*processor, "streamActive", b ? 1.0f : 0.0f); }

    // Pass-through on with the ring full of B (0.25 left, -0.25 right), and the
    // reader past its fade-in while A is heard: the reference runs silenced on A.
    void startPassThrough (RingWriter& helper)
    {
        // Eight thousand frames are written before the ring is enabled. Each of the ten blocks is
        // preceded by 512 more, matching the block size, so 5120 frames (about 107 ms at 48 kHz)
        // pass through the processor.
        helper.markSilenced();
        helper.write (8000, RingWriter::constant (0.25f));
        processor->passThroughRing.setEnabled (true);
        processor->referenceKeptOnA.store (true);
        for (int i = 0; i < 10; ++i)
        {
            helper.write (512, RingWriter::constant (0.25f));
            runBlock (512);
        }
    }

    ProcessorWorld world;
    int64_t toneFrame = 0;
    std::unique_ptr<DuoflectProcessor> processor = world.makeProcessor();
};

TEST_F (DuoflectProcessorAudioTest, CrossfadeToBStartsAtOnceAndEndsOnBWithItsGainAfter25Ms)
{
    prepare (48000.0, 512);
    RingWriter helper (*world.sim, 48000);
    startPassThrough (helper);
    ProcessorWorld::setParameter (*processor, "gainBDb", 6.0f);

    helper.write (512, RingWriter::constant (0.25f));
    auto block = runBlock (512);
    EXPECT_FLOAT_EQ (block.getSample (0, 0), 0.5f); // still A
    // The fade starts with the next processed block, so frame 0 of the captured output is its
    // first fade step.
    selectB (true);
    processor->referenceKeptOnA.store (false);

    juce::AudioBuffer<float> output (2, 1536);
    for (int k = 0; k < 3; ++k)
    {
        helper.write (512, RingWriter::constant (0.25f));
        block = runBlock (512);
        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, k * 512, block, c, 0, 512);
    }

    // 10^(6/20), the linear factor for +6 dB.
    const auto bGain = 1.9952623f;
    // Fade position after the first frame is 1/1200. A is weighed by cos(p·π/2) and B by
    // sin(p·π/2) times its gain, an equal-power crossfade; from frame 1201 on the check finds only
    // B at +6 dB.
    const auto p = 1.0f / 1200.0f;
    const auto quarter = std::numbers::pi_v<float> / 2.0f;
    EXPECT_NEAR (output.getSample (0, 0), std::cos (p * quarter) * 0.5f + std::sin (p * quarter) * bGain * 0.25f, 1e-6f);
    EXPECT_NEAR (output.getSample (1, 0), std::cos (p * quarter) * -0.5f + std::sin (p * quarter) * bGain * -0.25f, 1e-6f);
    // Near p ≈ 0.5 both weights are about 0.707, giving roughly 0.71 rather than A's 0.5.
    EXPECT_GT (std::abs (output.getSample (0, 600) - 0.5f), 0.01f); // halfway through the fade
    for (int i = 1201; i < 1536; ++i)
    {
        ASSERT_NEAR (output.getSample (0, i), bGain * 0.25f, 1e-5f) << i;
        ASSERT_NEAR (output.getSample (1, i), bGain * -0.25f, 1e-5f) << i;
    }
}

// A hostile project: non-finite gains and switch. With pass-through on the
// crossfade weighs B by 0 on A, so a NaN B gain would still reach the output.
TEST_F (DuoflectProcessorAudioTest, ASavedStateWithNonFiniteValuesPlaysAAtItsDefaultGain)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<PARAMETERS><PARAM id=\"streamActive\" value=\"nan\"/>"
                                                            "<PARAM id=\"gainDb\" value=\"nan\"/>"
                                                            "<PARAM id=\"gainBDb\" value=\"inf\"/></PARAMETERS>"),
                                           blob);
    // The output must equal the input exactly after startPassThrough, which takes A selected and a
    // unity A gain despite the NaN and infinite values.
    processor->setStateInformation (blob.getData(), (int) blob.getSize());
    prepare (48000.0, 512);
    RingWriter helper (*world.sim, 48000);
    startPassThrough (helper);
    helper.write (512, RingWriter::constant (0.25f));
    const auto block = runBlock (512);
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_EQ (block.getSample (0, i), 0.5f) << i;
        ASSERT_EQ (block.getSample (1, i), -0.5f) << i;
    }
}

// JUCE binds a parameter to any child that carries its id, not only to PARAM.
TEST_F (DuoflectProcessorAudioTest, NonFiniteValuesInAnyChildOfASavedStateNeverReachTheAudio)
{
    // Each state is wrapped in PARAMETERS and loaded into a fresh processor. Every parameter's
    // value, mapped back to its real range, must be finite, and eight pass-through blocks must
    // give only finite samples. The cases cover unknown tags, nesting, a valid PARAM followed by a
    // bad one, and 1e999, which lies beyond double range.
    const char* states[] = {
        "<X id=\"gainDb\" value=\"nan\"/>",
        "<Y id=\"streamActive\" value=\"inf\"/>",
        "<Y id=\"streamActive\" value=\"nan\"/><Z id=\"gainBDb\" value=\"-inf\"/>",
        "<Y id=\"streamActive\" value=\"1\"/><Z id=\"gainBDb\" value=\"nan\"/>",
        "<PARAM id=\"gainDb\" value=\"3\"/><X id=\"gainDb\" value=\"1e999\"/>",
        "<X id=\"gainDb\" value=\"-nan\"><Inner id=\"gainDb\" value=\"nan\"/></X>",
    };
    for (const auto* children : states)
    {
        SCOPED_TRACE (children);
        processor = world.makeProcessor();
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (juce::String ("<PARAMETERS>") + children + "</PARAMETERS>"), blob);
        processor->setStateInformation (blob.getData(), (int) blob.getSize());
        for (const auto* id : { "streamActive", "gainDb", "gainBDb" })
        {
            auto& parameter = ProcessorWorld::parameter (*processor, id);
            EXPECT_TRUE (std::isfinite (parameter.convertFrom0to1 (parameter.getValue()))) << id;
        }

        prepare (48000.0, 512);
        RingWriter helper (*world.sim, 48000);
        startPassThrough (helper);
        for (int block = 0; block < 8; ++block)
        {
            helper.write (512, RingWriter::constant (0.25f));
            const auto output = runBlock (512);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (std::isfinite (output.getSample (channel, i))) << "block " << block << ", channel " << channel << ", frame " << i;
        }
    }
}

TEST_F (DuoflectProcessorAudioTest, BackToAFadesAInOver25MsEvenWhenTheReferenceHasEnded)
{
    prepare (48000.0, 512);
    RingWriter helper (*world.sim, 48000);
    startPassThrough (helper);
    selectB (true);
    processor->referenceKeptOnA.store (false);
    for (int i = 0; i < 4; ++i)
    {
        helper.write (512, RingWriter::constant (0.25f));
        runBlock (512);
    }
    // With firstValidFrame at 0 the ring holds no valid B audio, yet the switch back still fades A
    // in.
    shared::storeShared (helper.section().firstValidFrame, uint64_t { 0 }); // the reference has ended
    selectB (false);
    auto first = runBlock (512);
    auto second = runBlock (512);
    auto third = runBlock (512);
    // A fades in as sin(p·π/2) with p = (frame + 1)/1200. Frame 0 gives 0.5·sin(π/2400) ≈ 0.00065,
    // and frame 511 uses p = 512/1200. The third block starts at frame 1024 and reaches p = 1 by
    // frame 1199, so its last sample is A in full.
    EXPECT_NEAR (first.getSample (0, 0), 0.5f * std::sin (std::numbers::pi_v<float> / 2.0f / 1200.0f), 1e-6f);
    EXPECT_NEAR (first.getSample (0, 511), 0.5f * std::sin (512.0f / 1200.0f * std::numbers::pi_v<float> / 2.0f), 1e-4f);
    EXPECT_LT (second.getSample (0, 100), 0.5f);
    EXPECT_FLOAT_EQ (third.getSample (0, 511), 0.5f);
}

TEST_F (DuoflectProcessorAudioTest, WithoutPassThroughBIsSilenceAtOnceAndAReturnsAtOnce)
{
    prepare (48000.0, 512);
    selectB (true);
    auto block = runBlock (512);
    // Without pass-through there is nothing to fade to, so B is silent in the very first block and
    // A is back unfaded in the next.
    EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);
    selectB (false);
    block = runBlock (512);
    EXPECT_FLOAT_EQ (block.getSample (0, 0), 0.5f);
    EXPECT_FLOAT_EQ (block.getSample (1, 511), -0.5f);
}

TEST_F (DuoflectProcessorAudioTest, OfflineRenderingWithBIsSilenceEvenWithPassThrough)
{
    prepare (48000.0, 512);
    RingWriter helper (*world.sim, 48000);
    startPassThrough (helper);
    // Offline rendering is switched on after the ring is running, so the silence comes from
    // offline rendering alone.
    processor->setNonRealtime (true);
    selectB (true);
    helper.write (512, RingWriter::constant (0.25f));
    auto block = runBlock (512);
    EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (processor->passThroughRing.getSection()->bPlayingStampMs, 0); // the B-playing stamp is dropped
    selectB (false);
    EXPECT_FLOAT_EQ (runBlock (512).getSample (0, 0), 0.5f); // A at once, no fade
}

TEST_F (DuoflectProcessorAudioTest, WithBSelectedChannelsBeyondTheSecondAreSilent)
{
    prepare (48000.0, 512);
    RingWriter helper (*world.sim, 48000);
    startPassThrough (helper);
    // Channels past the second carry 0.3 on A and are silenced on B, while the stereo pair still
    // carries the fade toward B.
    auto block = runBlock (512, 3);
    EXPECT_FLOAT_EQ (block.getSample (2, 0), 0.3f);
    selectB (true);
    helper.write (512, RingWriter::constant (0.25f));
    block = runBlock (512, 3);
    EXPECT_EQ (block.getMagnitude (2, 0, 512), 0.0f);
    EXPECT_GT (block.getMagnitude (0, 0, 512), 0.0f);
}

TEST_F (DuoflectProcessorAudioTest, AGainAppliesToA)
{
    prepare (48000.0, 256);
    ProcessorWorld::setParameter (*processor, "gainDb", 6.0f);
    // +6 dB is 10^(6/20) ≈ 1.9952623, and -60 dB is 10^(-3) = 0.001.
    EXPECT_NEAR (runBlock (256).getSample (0, 10), 0.5f * 1.9952623f, 1e-6f);
    ProcessorWorld::setParameter (*processor, "gainDb", -60.0f);
    EXPECT_NEAR (runBlock (256).getSample (1, 10), -0.5f * 0.001f, 1e-9f);
}

TEST_F (DuoflectProcessorAudioTest, LatencyIsThePreviewDelayOnlyWhileThePreviewIsActive)
{
    // Preview delay per rate: 12288 samples at 44.1 and 48 kHz, 24576 at 88.2 and 96 kHz, and 0 at
    // 32 kHz, where previewActive also stays false. Each rate is prepared with the preview on,
    // then off, then released before the next.
    const std::pair<double, int> rates[] = { { 44100.0, 12288 }, { 48000.0, 12288 }, { 88200.0, 24576 },
                                             { 96000.0, 24576 }, { 32000.0, 0 } };
    for (const auto& [rate, delay] : rates)
    {
        processor->setPreviewControlValue ("previewEnabled", 1.0f);
        prepare (rate, 512);
        EXPECT_EQ (processor->getLatencySamples(), delay) << rate;
        EXPECT_EQ (processor->previewActive.load(), delay != 0) << rate;
        processor->setPreviewControlValue ("previewEnabled", 0.0f);
        prepare (rate, 512);
        EXPECT_EQ (processor->getLatencySamples(), 0) << rate;
        processor->releaseResources();
    }
}

TEST_F (DuoflectProcessorAudioTest, TheTickFollowsThePreviewSwitchAndTellsTheHostOnce)
{
    // Counts only notifications whose details say the latency changed.
    struct LatencyCounter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            latencyChanges += details.latencyChanged ? 1 : 0;
        }
        int latencyChanges = 0;
    } counter;

    prepare (96000.0, 512);
    processor->addListener (&counter);
    processor->setPreviewControlValue ("previewEnabled", 1.0f);
    // The preview switch reaches the latency through timerCallback; the listener must hear of it
    // exactly once per change, and a preset change alone adds none.
    processor->timerCallback();
    EXPECT_EQ (processor->getLatencySamples(), 24576);
    EXPECT_EQ (counter.latencyChanges, 1);
    processor->setPreviewControlValue ("previewPreset", 2.0f); // only the preset: the latency stays
    processor->timerCallback();
    EXPECT_EQ (processor->previewPresetIndex.load(), 2);
    EXPECT_EQ (counter.latencyChanges, 1);
    processor->setPreviewControlValue ("previewEnabled", 0.0f);
    processor->timerCallback();
    EXPECT_EQ (processor->getLatencySamples(), 0);
    EXPECT_EQ (counter.latencyChanges, 2);
    processor->removeListener (&counter);
}

// Loud first, quiet after each event: a meter that keeps integrating still
// reads the loud part (the relative gate drops the quiet blocks); one that
// restarts at the event reads mostly the quiet part (its first blocks still
// overlap the loud audio before the event).
TEST_F (DuoflectProcessorAudioTest, DisplayMeterRestartsOnPlayStartAndOnAJumpBack)
{
    FakePlayHead playHead;
    processor->setPlayHead (&playHead);
    prepare (48000.0, 4800);
    // Each 4800-frame block is 0.1 s at 48 kHz, so the play head advances 0.1 s per block to match
    // continuous playback.
    const auto play = [&] (int blocks, float amplitude) {
        for (int i = 0; i < blocks; ++i)
        {
            runBlock (4800, 2, amplitude);
            playHead.seconds += 0.1;
        }
    };
    const auto integrated = [&] { return processor->aDisplayMeter.integratedLoudness (0.0f); };
    const auto loud = 0.5f, quiet = 0.05f;

    playHead.playing = true;
    play (20, loud);
    EXPECT_TRUE (processor->hostPlaying.load());
    EXPECT_NEAR (integrated(), -6.0f, 1.0f);

    playHead.seconds += 5.0; // a jump forward keeps integrating
    play (10, quiet);
    EXPECT_NEAR (integrated(), -6.0f, 1.0f);

    playHead.seconds -= 0.04; // back by less than 50 ms: no restart
    play (10, quiet);
    EXPECT_NEAR (integrated(), -6.0f, 1.0f);

    play (10, loud);
    playHead.seconds -= 0.2; // back by more than 50 ms
    play (50, quiet);
    // Fifty quiet blocks after the jump back pull the reading below -15, far under the loud level,
    // so the meter restarted.
    EXPECT_LT (integrated(), -15.0f);

    play (10, loud);
    playHead.playing = false; // stopped: nothing restarts while stopped
    play (2, loud);
    EXPECT_FALSE (processor->hostPlaying.load());
    playHead.playing = true; // playback starts again
    play (50, quiet);
    EXPECT_LT (integrated(), -15.0f);
    processor->setPlayHead (nullptr);
}

TEST_F (DuoflectProcessorAudioTest, AMomentaryHistoryIsRecordedOnlyWhileBIsSelectedAndRestartsOnAPresetChange)
{
    processor->setPreviewControlValue ("previewEnabled", 1.0f);
    prepare (48000.0, 4800);
    const auto blocks = [&] (int count) {
        for (int i = 0; i < count; ++i)
        {
            // The simulated clock moves 100 ms before each 4800-frame block, matching the block's
            // length at 48 kHz.
            world.sim->clock().advanceMs (100.0);
            runBlock (4800, 2, 0.5f);
        }
    };

    blocks (10); // A: nothing recorded
    EXPECT_EQ (processor->aHistoryWriteIndex, 0u);

    selectB (true);
    blocks (10);
    const auto recorded = processor->aHistoryWriteIndex;
    // Ten B blocks span one second, and at least six history entries must have been written in it.
    EXPECT_GE (recorded, 6u);
    const auto markerBefore = processor->aHistoryResetMarker;

    processor->setPreviewControlValue ("previewPreset", 2.0f);
    processor->timerCallback();
    blocks (1);
    EXPECT_EQ (processor->aHistoryResetMarker, recorded + 1); // history under the old preset is cut off
    EXPECT_NE (processor->aHistoryResetMarker, markerBefore);

    processor->setNonRealtime (true); // offline: not recorded
    blocks (10);
    // Offline blocks leave the write index where the B recording left it.
    EXPECT_EQ (processor->aHistoryWriteIndex, recorded);
    processor->releaseResources();
}

TEST_F (DuoflectProcessorAudioTest, AMeasurementCountsOnlyWhileTheHostPlaysInRealTime)
{
    FakePlayHead playHead;
    processor->setPlayHead (&playHead);
    prepare (48000.0, 4800);
    const auto blocks = [&] (int count) {
        for (int i = 0; i < count; ++i)
            runBlock (4800, 2, 0.5f);
    };
    const auto seconds = [&] { return shared::loadShared (processor->aMeasurement.seconds); };

    blocks (20); // stopped
    EXPECT_EQ (seconds(), 0.0f);
    playHead.playing = true;
    blocks (20);
    // Twenty playing blocks of 0.1 s make 2 s, within 0.11 s; the stopped blocks before and the
    // offline blocks after add nothing.
    EXPECT_NEAR (seconds(), 2.0f, 0.11f);
    processor->setNonRealtime (true);
    blocks (20);
    EXPECT_NEAR (seconds(), 2.0f, 0.11f);
    processor->setPlayHead (nullptr);
}

TEST_F (DuoflectProcessorAudioTest, ProcessingBeforePrepareReturnsWithAAndItsGain)
{
    ProcessorWorld::setParameter (*processor, "gainDb", 6.0f);
    selectB (true);
    processor->passThroughRing.setEnabled (true);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 3, 0.5f);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    // Without prepareToPlay the block comes back as A times its +6 dB gain, even with B selected
    // and the ring enabled; the bypassed path is then run unprepared too, with no expectation
    // beyond returning.
    EXPECT_NEAR (buffer.getSample (0, 3), 0.5f * 1.9952623f, 1e-6f);
    processor->processBlockBypassed (buffer, midi);
}

TEST_F (DuoflectProcessorAudioTest, BypassWithThePreviewActiveDelaysTheInputByTheLatency)
{
    processor->setPreviewControlValue ("previewEnabled", 1.0f);
    prepare (48000.0, 512);
    ASSERT_EQ (processor->getLatencySamples(), 12288);

    juce::MidiBuffer midi;
    int impulseAt = -1;
    // The impulse at frame 7 must come out 12288 frames later, at frame 12295 in block 24. Thirty
    // blocks (15360 frames) leave room for that, and the loop stops at the first non-zero left
    // sample and checks that the right channel kept its sign.
    for (int blockIndex = 0; blockIndex < 30 && impulseAt < 0; ++blockIndex)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        if (blockIndex == 0)
        {
            buffer.setSample (0, 7, 1.0f);
            buffer.setSample (1, 7, -1.0f);
        }
        processor->processBlockBypassed (buffer, midi);
        for (int i = 0; i < 512; ++i)
            if (buffer.getSample (0, i) != 0.0f)
            {
                impulseAt = blockIndex * 512 + i;
                EXPECT_EQ (buffer.getSample (1, i), -1.0f);
                break;
            }
    }
    EXPECT_EQ (impulseAt, 7 + 12288);
    EXPECT_TRUE (processor->bypassedBlockSeen.load());
}

TEST_F (DuoflectProcessorAudioTest, BypassWithoutLatencyPassesTheInputUnchanged)
{
    prepare (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    buffer.setSample (0, 5, 0.75f);
    juce::MidiBuffer midi;
    processor->processBlockBypassed (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 5), 0.75f);
}

TEST_F (DuoflectProcessorAudioTest, EnteringBypassKeepsTheBPlayingStampForAWhile)
{
    prepare (48000.0, 512);
    RingWriter helper (*world.sim, 48000);
    startPassThrough (helper);
    selectB (true);
    runBlock (512);
    selectB (false);
    // Held as a reference so each later check reads the current shared value.
    auto& stamp = processor->passThroughRing.getSection()->bPlayingStampMs;

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    processor->processBlockBypassed (buffer, midi);
    // Each bypassed block refreshes the stamp to the current time for up to 899 ms after bypass
    // began; at 900 ms it is cleared to 0.
    EXPECT_EQ (stamp, world.sim->clock().preciseMs());
    world.sim->clock().advanceMs (899);
    processor->processBlockBypassed (buffer, midi);
    EXPECT_EQ (stamp, world.sim->clock().preciseMs());
    world.sim->clock().advanceMs (1);
    processor->processBlockBypassed (buffer, midi);
    EXPECT_EQ (stamp, 0);
}

TEST_F (DuoflectProcessorAudioTest, UnderTheAudioUnitWrapperTheHostBypassTakesTheBypassedPath)
{
    // The wrapper type applies only to the processor made next, so it is reset to Undefined right
    // after, leaving later processors unaffected.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_AudioUnit);
    processor = world.makeProcessor();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    prepare (48000.0, 256);
    ProcessorWorld::setParameter (*processor, "gainDb", 6.0f);
    // With the host's bypass parameter on, processBlock itself takes the bypassed way: no gain,
    // and bypassedBlockSeen is set. The next unbypassed block applies the gain and clears the
    // flag.
    processor->getBypassParameter()->setValueNotifyingHost (1.0f);
    EXPECT_FLOAT_EQ (runBlock (256).getSample (0, 0), 0.5f); // no gain: bypassed
    EXPECT_TRUE (processor->bypassedBlockSeen.load());
    processor->getBypassParameter()->setValueNotifyingHost (0.0f);
    EXPECT_NEAR (runBlock (256).getSample (0, 0), 0.5f * 1.9952623f, 1e-6f);
    EXPECT_FALSE (processor->bypassedBlockSeen.load());
}

TEST_F (DuoflectProcessorAudioTest, OnATheAudioThreadStopsTheHelpersMeasurementOfB)
{
    processor->timerCallback(); // maps the reference-meter section
    auto* section = processor->helperLink.section;
    ASSERT_NE (section, nullptr);
    prepare (48000.0, 256);
    selectB (true);
    processor->timerCallback();
    // On B the timer sets referenceActive, and an audio block on B leaves it. The first audio
    // block on A clears it without any timer tick.
    EXPECT_EQ (section->referenceActive, 1u);
    runBlock (256);
    EXPECT_EQ (section->referenceActive, 1u);
    selectB (false);
    runBlock (256);
    EXPECT_EQ (section->referenceActive, 0u);
}

TEST_F (DuoflectProcessorAudioTest, TheHelperIsRelaunchedWithABackOffThatDoublesUpToAMinute)
{
    TempFolder local;
    world.sim->folders().set (platform::KnownFolder::localAppData, local.path());
    // An empty file is created at the helper program's path under the local app-data folder, so
    // there is something to start.
    auto program = local.child ("Quorvale Ruvezud").getChildFile (helperExecutableName);
    program.getParentDirectory().createDirectory();
    program.replaceWithText ("");
    // Every started helper dies at once without a heartbeat.
    world.sim->processes().setStartHandler ([] (const std::filesystem::path&) { return false; });

    std::vector<double> attemptSeconds;
    // Each tick advances the clock 200 ms and runs the timer; an attempt is recorded at the tick
    // where startRequests grows.
    for (int tick = 1; tick <= 1250; ++tick) // 250 s of 200 ms ticks
    {
        world.sim->clock().advanceMs (200);
        processor->timerCallback();
        const auto starts = world.sim->processes().startRequests().size();
        if (starts > attemptSeconds.size())
            attemptSeconds.push_back (tick * 0.2);
    }
    ASSERT_GE (attemptSeconds.size(), 7u);
    // Each gap is the back-off plus one 200 ms tick: 4, 8, 16 and 32 s doubling, then held at 60
    // s.
    const double expectedGaps[] = { 4.2, 8.2, 16.2, 32.2, 60.2, 60.2 };
    for (size_t i = 0; i < 6; ++i)
        EXPECT_NEAR (attemptSeconds[i + 1] - attemptSeconds[i], expectedGaps[i], 1e-6) << "gap " << i;
    EXPECT_EQ (processor->helperLink.launchBackoffMs, 60000);

    // Once the helper answers, the back-off starts over.
    shared::storeShared (processor->helperLink.section->helperHeartbeatMs, world.sim->clock().wholeSecondMs());
    processor->timerCallback();
    EXPECT_EQ (processor->helperLink.launchBackoffMs, 4000);
    EXPECT_EQ (processor->helperLink.section->pluginHeartbeatMs, world.sim->clock().wholeSecondMs());
}
} // namespace
