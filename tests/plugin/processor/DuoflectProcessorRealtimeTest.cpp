#include "tests/plugin/processor/ProcessorWorld.h"
#include "tests/plugin/processor/RingWriter.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
using testsupport::AllocationCounter;

// The audio thread allocates nothing: not with A, not while B is read from
// the ring through the crossfade, not with the codec preview on, not bypassed.
TEST (DuoflectProcessorRealtimeTest, BlocksAllocateNothing)
{
    {
        const AllocationCounter counter; // the instrument itself sees allocations
        const auto probe = std::make_unique<int> (1);
        EXPECT_EQ (counter.count(), 1u);
    }
    ProcessorWorld world;
    auto processor = world.makeProcessor();
    processor->setPreviewControlValue ("previewEnabled", 1.0f);
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    RingWriter helper (*world.sim, 44100);
    helper.markSilenced();
    helper.write (20000, RingWriter::sine (440.0, 0.3f));
    processor->passThroughRing.setEnabled (true);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto runBlocks = [&] (int blocks, bool bypassed) {
        std::size_t allocations = 0;
        for (int i = 0; i < blocks; ++i)
        {
            helper.writeSeconds (512.0 / 48000.0, RingWriter::sine (440.0, 0.3f));
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.1f, 512);
            const AllocationCounter counter;
            if (bypassed)
                processor->processBlockBypassed (buffer, midi);
            else
                processor->processBlock (buffer, midi);
            allocations += counter.count();
            std::this_thread::yield(); // let the preview worker run
        }
        return allocations;
    };

    EXPECT_EQ (runBlocks (50, false), 0u);
    ProcessorWorld::setParameter (*processor, "streamActive", 1.0f);
    EXPECT_EQ (runBlocks (50, false), 0u);
    EXPECT_TRUE (processor->passThroughRing.getStatus().playing);
    ProcessorWorld::setParameter (*processor, "streamActive", 0.0f);
    EXPECT_EQ (runBlocks (50, false), 0u);
    EXPECT_EQ (runBlocks (20, true), 0u);
    processor->releaseResources();
}

// A host may save or restore the state on its own thread while the page
// changes root properties on the message thread.
TEST (DuoflectProcessorRealtimeTest, StateSavedOnAnotherThreadWhilePropertiesChange)
{
    ProcessorWorld world;
    auto processor = world.makeProcessor();
    // Written before the host thread starts, so that even a state it copied
    // before any write below holds a whole value.
    processor->setStateProperty ("loopIn", 0.0);
    std::atomic<bool> stop { false };
    std::thread host ([&] {
        juce::MemoryBlock block;
        while (! stop.load())
        {
            processor->getStateInformation (block);
            processor->setStateInformation (block.getData(), (int) block.getSize());
        }
    });
    for (int i = 0; i < 2000; ++i)
    {
        processor->setStateProperty ("uiState", juce::String (i));
        processor->setStateProperty ("loopIn", i * 0.5);
    }
    stop.store (true);
    host.join();
    // Whichever came last, the value is one that was written whole.
    const auto loopIn = (double) processor->getStateProperty ("loopIn", -1.0);
    EXPECT_GE (loopIn, 0.0);
    EXPECT_LE (loopIn, 999.5);
    EXPECT_EQ (std::fmod (loopIn, 0.5), 0.0);
}
} // namespace
