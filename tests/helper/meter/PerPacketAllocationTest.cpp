// The per-packet paths of the meter engine must not allocate: every operator
// new in this test program is counted while such a path runs.
#include "helper/meter/MomentaryRingStage.h"
#include "helper/meter/ReferenceMeter.h"
#include "helper/meter/StereoFieldAnalyser.h"
#include "tests/helper/meter/MeasurementBlocks.h"
#include "tests/helper/meter/TestSignals.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace meter::testing
{
namespace
{
TEST (PerPacketPaths, allocateNothing)
{
    const double rate = 48000.0;
    Signal s = programme (rate, 8.0, 9u);
    ReferenceMeter display, measurement;
    display.prepare (rate);
    measurement.prepareForMeasurement (rate);
    shared::MeasurementBlock block = initialMeasurementBlock();
    shared::MomentaryHistoryEntry slots[shared::momentaryHistorySlots] {};
    uint64_t writeIndex = 0, resetMarker = 1;
    const shared::MomentaryHistory ring { slots, &writeIndex, &resetMarker };
    MomentaryRingStage stage;
    stage.prepare (rate, ring);
    StereoFieldAnalyser analyser;
    analyser.prepare (rate);
    shared::StereoFieldSection section {};

    // Views are built before the counter is read, because make_unique and vector growth allocate.
    std::vector<std::unique_ptr<PacketView>> views;
    for (int offset = 0; offset + 441 <= s.frames(); offset += 441)
        views.push_back (std::make_unique<PacketView> (s, offset, 441));

    const long before = testsupport::allocationsOnAllThreads();
    ASSERT_GT (before, 0); // the counter sees this program's allocations
    // 441 frames at 48 kHz last 9.1875 ms, so each receipt time advances by exactly one packet's
    // duration and no gap restart occurs.
    double timeMs = 1.7e12;
    for (size_t i = 0; i < views.size(); ++i)
    {
        auto& view = *views[i];
        display.processBlock (view.get(), true);
        measurement.updateMeasurement (view.get(), block, true, -3.0f, 0);
        stage.process (view.data(), 2, 441, true, ring, timeMs += 9.1875);
        // A single analysis request, raised at the second packet, makes the analyser's request
        // path run inside the counted loop as well.
        if (i == 1)
            section.analysisRequest += 1;
        analyser.process (view.data()[0], view.data()[1], 441, section);
    }
    EXPECT_EQ (testsupport::allocationsOnAllThreads() - before, 0);
    // These checks show that each path did its work, so a zero count cannot come from paths that
    // skipped their processing.
    EXPECT_GT (writeIndex, 0u);
    EXPECT_GT (section.frame, 0);
    EXPECT_GT (display.spectrumDb (15), -80.0f);
    EXPECT_EQ (block.measuring, 1);
}
} // namespace
} // namespace meter::testing
