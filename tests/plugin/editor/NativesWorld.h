#pragma once

#include "tests/plugin/processor/ProcessorWorld.h"

#include "shared/DisplayPublish.h"
#include "shared/SharedField.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

// A processor over the simulated world, with the test standing in for the
// audio helper: it holds its own view of the reference-meter section once the
// processor's first tick has mapped it, and publishes through the helper's code.
class NativesWorld : public ::testing::Test
{
public:
    NativesWorld() { world.sim->clock().setUnixMs (1.8e12); }

    // The processor's first timer tick maps the section.
    shared::ReferenceMeterSection& mapSection()
    {
        processor->timerCallback();
        helperView = world.sim->sections().openExisting (shared::referenceMeterSectionName, shared::referenceMeterSectionSize);
        EXPECT_NE (helperView, nullptr);
        return section();
    }

    shared::ReferenceMeterSection& section() { return *static_cast<shared::ReferenceMeterSection*> (helperView->data()); }
    unsigned char* sectionBytes() { return static_cast<unsigned char*> (helperView->data()); }

    // What the helper does each packet: publish the display fields, then its heartbeat.
    void publish (const shared::DisplayValues& values, uint32_t status = 1)
    {
        shared::storeShared (section().helperStatus, status);
        shared::publishDisplay (section(), values, world.sim->clock().wholeSecondMs());
    }

    static shared::DisplayValues displayValues (float integrated, float appliedGainDb)
    {
        shared::DisplayValues values;
        values.integratedLufs = integrated;
        values.shortTermLufs = integrated + 1.0f;
        values.momentaryLufs = integrated + 2.0f;
        values.packetPeak = 0.25f;
        values.maxPeak = 0.5f;
        values.peakHoldDb = -6.0f;
        values.appliedGainDb = appliedGainDb;
        for (int band = 0; band < shared::spectrumBandCount; ++band)
            values.spectrumDb[band] = -30.0f - (float) band;
        values.packetCount = 1234;
        return values;
    }

    void prepare (double rate = 48000.0, int blockFrames = 480)
    {
        processor->setRateAndBufferSizeDetails (rate, blockFrames);
        processor->prepareToPlay (rate, blockFrames);
    }

    // `seconds` of a 1 kHz tone at `amplitude` on both channels, in 480-frame blocks.
    void playTone (float amplitude, double seconds)
    {
        const int blocks = (int) std::lround (seconds * 100.0);
        for (int block = 0; block < blocks; ++block)
        {
            juce::AudioBuffer<float> buffer (2, 480);
            for (int i = 0; i < 480; ++i)
            {
                const auto sample = amplitude * (float) std::sin (2.0 * std::numbers::pi * 1000.0 * (double) toneFrame++ / 48000.0);
                buffer.setSample (0, i, sample);
                buffer.setSample (1, i, sample);
            }
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);
        }
    }

    static juce::Array<juce::var> args (std::initializer_list<juce::var> values) { return juce::Array<juce::var> (values); }

    ProcessorWorld world;
    std::unique_ptr<DuoflectProcessor> processor = world.makeProcessor();
    std::unique_ptr<platform::SectionView> helperView;
    int64_t toneFrame = 0;
};
