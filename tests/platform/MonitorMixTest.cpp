// Summing the per-stream monitors of one app into one stream.
#include "platform/linux/MonitorMix.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr uint32_t capacity = 48000;
constexpr uint32_t stall = 4800;
constexpr int64_t stallMs = 100;
constexpr double rate = 48000.0;

// `frames` stereo frames counting up from `first` on both channels.
std::vector<float> ramp (uint32_t first, uint32_t frames)
{
    std::vector<float> samples;
    for (uint32_t i = 0; i < frames; ++i)
        samples.insert (samples.end(), 2, static_cast<float> (first + i));
    return samples;
}

std::vector<float> take (platform::MonitorMix& mix)
{
    const uint32_t frames = mix.readyFrames();
    std::vector<float> samples (mix.ready(), mix.ready() + 2 * frames);
    mix.consume (frames);
    return samples;
}

// Sources 1 and 2 have each delivered their first 10 ms, mixed and read.
void startTwoSourcesInStep (platform::MonitorMix& mix)
{
    mix.addSource (1, 0);
    mix.addSource (2, 0);
    mix.add (1, ramp (0, 480).data(), 480);
    mix.add (2, ramp (0, 480).data(), 480);
    mix.noteStalls (0);
    take (mix);
}

// Two sources of the same frames: the sum is twice each frame.
TEST (MonitorMix, SourcesDeliveredInBatchesOneAfterTheOtherStayAligned)
{
    platform::MonitorMix mix (capacity, stall, stallMs, rate);
    mix.addSource (1, 0);
    mix.addSource (2, 0);
    // A busy reader finds 200 ms of each waiting and takes one source's whole
    // batch before the other's.
    mix.begin (1, 9600);
    for (uint32_t at = 0; at < 9600; at += 480)
        mix.add (1, ramp (at, 480).data(), 480);
    mix.begin (2, 9600);
    for (uint32_t at = 0; at < 9600; at += 480)
        mix.add (2, ramp (at, 480).data(), 480);
    mix.noteStalls (0);
    const auto summed = take (mix);
    ASSERT_EQ (summed.size(), 2u * 9600u);
    for (uint32_t i = 0; i < 9600; ++i)
        ASSERT_EQ (summed[2 * i], 2.0f * static_cast<float> (i)) << "frame " << i;
}

// A busy server stalls with one source a little behind the other, then sends
// one source's backlog of half a second and the other's a moment later: the
// later one lost nothing and holds the mix back until it comes.
TEST (MonitorMix, ASourceWhoseBacklogComesAMomentLaterStaysAligned)
{
    platform::MonitorMix mix (capacity, stall, stallMs, rate);
    startTwoSourcesInStep (mix);
    mix.add (1, ramp (480, 1920).data(), 1920);
    mix.noteStalls (0);
    EXPECT_EQ (mix.readyFrames(), 0u);

    mix.add (1, ramp (2400, 24000).data(), 24000);
    mix.noteStalls (600);
    EXPECT_EQ (mix.readyFrames(), 0u);
    mix.noteStalls (610);
    EXPECT_EQ (mix.readyFrames(), 0u);
    mix.add (2, ramp (480, 25920).data(), 25920);
    mix.noteStalls (620);
    const auto summed = take (mix);
    ASSERT_EQ (summed.size(), 2u * 25920u);
    for (uint32_t i = 0; i < 25920; ++i)
        ASSERT_EQ (summed[2 * i], 2.0f * static_cast<float> (480 + i)) << "frame " << i;
}

// After a stall a loaded server sends one source's backlog a quarter of a
// second or more after the other's, and answers on it as late: the late
// source holds the mix back while the server's latest answer counts frames of
// it that have not come, or the server has said nothing since it fell
// behind, up to the longest wait; its backlog then lands in step. The server
// answers on source 2, which fell behind at 0, at the given times.
TEST (MonitorMix, ASourceWhoseBacklogTheServerSaysIsComingIsWaitedFor)
{
    struct Answer
    {
        int64_t atMs;
        bool framesComing;
    };
    struct Case
    {
        const char* what;
        std::vector<Answer> answers;
        int64_t checkedAtMs;
        bool held;
    };
    constexpr int64_t longest = platform::MonitorMix::longestBacklogWaitMs;
    const Case cases[] = {
        { "no answer ever", {}, stallMs, false },
        { "every answer: coming", { { 0, true }, { 90, true }, { 180, true }, { 270, true } }, 300, true },
        { "coming, then silent", { { 0, true } }, 10 * stallMs, true },
        { "coming, then silent until the longest wait", { { 0, true } }, longest, false },
        { "coming, then nothing more", { { 0, true }, { 90, true }, { 150, false } }, 90 + stallMs, false },
        { "coming, noted again once its frames came", { { 0, true }, { 0, false } }, stallMs, false },
        { "an old answer arriving late", { { 50, false }, { 0, true } }, stallMs, false },
        { "nothing coming since it fell behind", { { -stallMs, true }, { 50, false } }, stallMs, false },
        { "no answer since it fell behind", { { -stallMs, false } }, stallMs, true },
        { "no answer since, until the longest wait", { { -stallMs, false } }, longest, false },
    };
    for (const auto& [what, answers, checkedAtMs, held] : cases)
    {
        platform::MonitorMix mix (capacity, stall, stallMs, rate);
        startTwoSourcesInStep (mix);
        mix.add (1, ramp (480, 24000).data(), 24000);
        mix.noteStalls (0); // source 2 is half a second behind from here
        for (const auto& [atMs, framesComing] : answers)
        {
            mix.noteServerAnswer (2, atMs, framesComing);
            mix.noteStalls (std::max<int64_t> (atMs, 0));
        }
        mix.noteStalls (checkedAtMs);
        if (! held)
        {
            EXPECT_EQ (mix.readyFrames(), 24000u) << what;
            continue;
        }
        ASSERT_EQ (mix.readyFrames(), 0u) << what;
        mix.add (2, ramp (480, 24000).data(), 24000);
        mix.noteStalls (checkedAtMs);
        const auto summed = take (mix);
        ASSERT_EQ (summed.size(), 2u * 24000u) << what;
        for (uint32_t i = 0; i < 24000; ++i)
            ASSERT_EQ (summed[2 * i], 2.0f * static_cast<float> (480 + i)) << what << ", frame " << i;
    }
}

// A source that delivered nothing for a long time (paused, or never started)
// holds nobody back; its first frames, of the latest renders, end where the
// other source's latest frames end.
TEST (MonitorMix, ASourceThatFellBehindHoldsNobodyBackAndJoinsAtTheLead)
{
    platform::MonitorMix mix (capacity, stall, stallMs, rate);
    mix.addSource (1, 0);
    mix.addSource (2, 0);
    mix.add (1, ramp (0, 480).data(), 480);
    mix.noteStalls (0);
    EXPECT_EQ (mix.readyFrames(), 0u); // source 2 may still come
    mix.add (1, ramp (480, 9600).data(), 9600);
    mix.noteStalls (10);
    EXPECT_EQ (mix.readyFrames(), 0u); // it may be on its way
    mix.noteStalls (10 + stallMs);
    EXPECT_EQ (mix.readyFrames(), 10080u); // it did not come: paused
    take (mix);

    mix.add (1, ramp (10080, 480).data(), 480);
    mix.add (2, ramp (0, 480).data(), 480);
    mix.noteStalls (20 + stallMs);
    const auto summed = take (mix);
    ASSERT_EQ (summed.size(), 2u * 480u);
    for (uint32_t i = 0; i < 480; ++i)
        ASSERT_EQ (summed[2 * i], static_cast<float> (10080 + i + i)) << "frame " << i;
}

// A stream that starts while the others play: the server feeds it from the
// same renders as them, so its first frames line up with their latest ones,
// however long it took to connect, and until they come it holds the mix back.
TEST (MonitorMix, ANewSourcesFirstFramesEndWithTheOthersLatest)
{
    platform::MonitorMix mix (capacity, stall, stallMs, rate);
    mix.addSource (1, 0);
    mix.add (1, ramp (0, 960).data(), 960);
    mix.noteStalls (0);
    take (mix);

    mix.addSource (2, 0);
    mix.add (1, ramp (960, 1440).data(), 1440);
    mix.noteStalls (0);
    EXPECT_EQ (mix.readyFrames(), 0u); // source 2 connects
    // Source 1's next render, then source 2's first three, in two fragments.
    mix.add (1, ramp (2400, 480).data(), 480);
    mix.begin (2, 1440);
    mix.add (2, ramp (1440, 1000).data(), 1000);
    mix.add (2, ramp (2440, 440).data(), 440);
    mix.noteStalls (0);
    const auto summed = take (mix);
    ASSERT_EQ (summed.size(), 2u * 1920u);
    for (uint32_t i = 0; i < 1920; ++i)
        ASSERT_EQ (summed[2 * i], static_cast<float> ((i < 480 ? 1 : 2) * (960 + i))) << "frame " << i;
}

// A source just added delivers its first frames only a moment later, and
// what its stream played before that is not in the mix: it is awaited until
// it delivers, or until the wait is over (a stream that plays nothing).
TEST (MonitorMix, ASourceIsAwaitedFromItsAdditionUntilItDeliversOrTheWaitIsOver)
{
    constexpr int64_t waitMs = 500;
    platform::MonitorMix mix (capacity, stall, stallMs, rate);
    EXPECT_FALSE (mix.awaitsFirstFrames (0, waitMs));
    mix.addSource (1, 1000);
    mix.addSource (2, 1200);
    EXPECT_TRUE (mix.awaitsFirstFrames (1000, waitMs));
    mix.add (1, ramp (0, 480).data(), 480);
    EXPECT_TRUE (mix.awaitsFirstFrames (1499, waitMs)); // source 2 has not come
    EXPECT_TRUE (mix.awaitsFirstFrames (1699, waitMs));
    EXPECT_FALSE (mix.awaitsFirstFrames (1700, waitMs)); // it plays nothing
    mix.add (2, ramp (0, 480).data(), 480);
    EXPECT_FALSE (mix.awaitsFirstFrames (1300, waitMs));

    mix.addSource (3, 2000);
    EXPECT_TRUE (mix.awaitsFirstFrames (2000, waitMs));
    mix.removeSource (3);
    EXPECT_FALSE (mix.awaitsFirstFrames (2000, waitMs));
}

TEST (MonitorMix, AGapIsSilenceAndFramesBeyondTheCapacityAreDropped)
{
    platform::MonitorMix mix (1000, stall, stallMs, rate);
    mix.addSource (1, 0);
    mix.add (1, nullptr, 100);
    mix.add (1, ramp (1, 2000).data(), 2000);
    mix.noteStalls (0);
    const auto summed = take (mix);
    ASSERT_EQ (summed.size(), 2u * 1000u);
    EXPECT_EQ (summed[0], 0.0f);
    EXPECT_EQ (summed[2 * 99], 0.0f);
    EXPECT_EQ (summed[2 * 100], 1.0f);
    EXPECT_EQ (summed[2 * 999], 900.0f);
    // What was consumed is zero again for the next frames.
    mix.add (1, nullptr, 10);
    mix.noteStalls (0);
    EXPECT_EQ (take (mix), std::vector<float> (20, 0.0f));
}
// The server says when each source's frames were captured: the oldest ready
// frame was captured by the latest account, which moves on as frames are
// read, and a source's first frames that fall before the oldest unread one
// are left out of its account too.
TEST (MonitorMix, TheOldestReadyFrameWasCapturedWhenItsLatestSourceSays)
{
    platform::MonitorMix mix (capacity, stall, stallMs, rate);
    mix.addSource (1, 0);
    mix.add (1, ramp (0, 960).data(), 960, 1000.0);
    mix.noteStalls (0);
    EXPECT_EQ (mix.readyCapturedMs(), 1000);
    mix.consume (480);
    EXPECT_EQ (mix.readyCapturedMs(), 1010);

    // Source 2's first 480 frames fall before the oldest unread one.
    mix.addSource (2, 0);
    mix.begin (2, 960);
    mix.add (2, ramp (0, 960).data(), 960, 1003.0);
    mix.noteStalls (0);
    EXPECT_EQ (mix.readyFrames(), 480u);
    EXPECT_EQ (mix.readyCapturedMs(), 1013);
    mix.consume (240);
    EXPECT_EQ (mix.readyCapturedMs(), 1018);

    mix.removeSource (2);
    EXPECT_EQ (mix.readyCapturedMs(), 1015);
}

TEST (MonitorMix, WithoutTheServersAccountNoCaptureTimeIsGiven)
{
    platform::MonitorMix mix (capacity, stall, stallMs, rate);
    mix.addSource (1, 0);
    mix.add (1, ramp (0, 960).data(), 960);
    mix.noteStalls (0);
    EXPECT_EQ (mix.readyFrames(), 960u);
    EXPECT_EQ (mix.readyCapturedMs(), std::nullopt);
}
} // namespace

namespace
{
// The server's account of when each frame was captured: frame `first` of the
// app's timeline at `first` frames past a fixed moment, plus `offsetMs`.
void addCaptured (platform::MonitorMix& mix, uint32_t id, uint32_t first, uint32_t frames, double offsetMs = 0.0)
{
    mix.add (id, ramp (first, frames).data(), frames, 5000.0 + first / 48.0 + offsetMs);
}

// `summed` holds `frames` frames: frame `first + i` of one source, and from
// `bothFrom` on of both.
void expectFrames (const std::vector<float>& summed, uint32_t first, uint32_t frames, uint32_t bothFrom = 0)
{
    ASSERT_EQ (summed.size(), 2u * frames);
    for (uint32_t i = 0; i < frames; ++i)
        ASSERT_EQ (summed[2 * i], static_cast<float> ((i >= bothFrom ? 2 : 1) * (first + i))) << "frame " << i;
}
} // namespace

// A busy server sends one source's backlog long after the other's: that
// source was given up meanwhile, and its frames still unread land where they
// were captured, beside the other's.
TEST (MonitorMix, ABacklogThatComesAfterItsSourceWasGivenUpLandsWhereItWasCaptured)
{
    platform::MonitorMix mix (capacity, stall, stallMs, rate);
    mix.addSource (1, 0);
    mix.addSource (2, 0);
    addCaptured (mix, 1, 0, 480);
    addCaptured (mix, 2, 0, 480);
    mix.noteStalls (0);
    take (mix);

    addCaptured (mix, 1, 480, 24000);
    mix.noteStalls (0);
    mix.noteStalls (stallMs);
    EXPECT_EQ (take (mix).size(), 2u * 24000u); // source 2 was given up

    addCaptured (mix, 1, 24480, 4800);
    addCaptured (mix, 2, 480, 28800);
    mix.noteStalls (stallMs + 10);
    expectFrames (take (mix), 24480, 4800);
}

// A new stream whose monitor first sends a backlog: its frames were captured
// well before the others' latest, and go where they were captured.
TEST (MonitorMix, ANewSourceWhoseFirstFramesAreOldGoesWhereTheyWereCaptured)
{
    platform::MonitorMix mix (capacity, stall, stallMs, rate);
    mix.addSource (1, 0);
    addCaptured (mix, 1, 0, 14400);
    mix.noteStalls (0);
    mix.consume (4800);

    mix.addSource (2, 0);
    mix.begin (2, 2400);
    addCaptured (mix, 2, 6000, 2400);
    mix.noteStalls (0);
    expectFrames (take (mix), 4800, 3600, 1200);
}

// Two streams that start together, the second's first fragments a dispatch
// behind the first's and before the server said when anything was captured:
// the second goes in where the first's latest end, and its time then says it
// belongs 5,760 frames earlier. Its frames summed meanwhile cannot be taken
// out: it goes on in step from where it is, never summed twice over itself.
TEST (MonitorMix, ASourceThatBelongsBeforeItsOwnSummedFramesIsNeverSummedTwice)
{
    platform::MonitorMix mix (capacity, stall, stallMs, rate);
    mix.addSource (1, 0);
    mix.addSource (2, 0);
    mix.add (1, ramp (0, 8640).data(), 8640);
    mix.begin (2, 2880);
    mix.add (2, ramp (0, 2880).data(), 2880);
    addCaptured (mix, 1, 8640, 2880);
    for (uint32_t first = 2880; first < 11520; first += 1440)
        addCaptured (mix, 2, first, 1440);
    mix.noteStalls (0);

    const auto summed = take (mix);
    ASSERT_EQ (summed.size(), 2u * 11520u);
    for (uint32_t i = 0; i < 11520; ++i)
    {
        const uint32_t second = i < 5760 ? 0 : i < 8640 ? i - 5760 : i;
        ASSERT_EQ (summed[2 * i], static_cast<float> (i + second)) << "frame " << i;
    }
}

// A source given up stays so until it delivers, however little of the others
// is left unread by then: with no account of time its frames join at the lead.
TEST (MonitorMix, ASourceGivenUpRejoinsAtTheLeadAfterTheOthersWereRead)
{
    platform::MonitorMix mix (capacity, stall, stallMs, rate);
    startTwoSourcesInStep (mix);
    mix.add (1, ramp (480, 9600).data(), 9600);
    mix.noteStalls (0);
    mix.noteStalls (stallMs);
    take (mix);
    mix.noteStalls (stallMs + 10); // nothing unread: nobody is behind

    mix.add (1, ramp (10080, 480).data(), 480);
    mix.add (2, ramp (480, 480).data(), 480);
    mix.noteStalls (stallMs + 20);
    expectFrames (take (mix), 10080, 480, 480);
}

// After a stall the helper reads seconds of backlog a packet at a time while
// new frames keep coming: every frame comes out once, in order, over many
// times the capacity.
TEST (MonitorMix, ABacklogReadAPacketAtATimeComesOutWholeAndInOrder)
{
    platform::MonitorMix mix (capacity, stall, stallMs, rate);
    mix.addSource (1, 0);
    mix.addSource (2, 0);
    constexpr uint32_t backlog = 40000;
    mix.add (1, ramp (0, backlog).data(), backlog);
    mix.add (2, ramp (0, backlog).data(), backlog);
    std::vector<float> summed;
    for (uint32_t next = backlog; next < 4 * capacity; next += 480)
    {
        mix.add (1, ramp (next, 480).data(), 480);
        mix.add (2, ramp (next, 480).data(), 480);
        mix.noteStalls (0);
        summed.insert (summed.end(), mix.ready(), mix.ready() + 2 * 480);
        mix.consume (480);
    }
    expectFrames (summed, 0, static_cast<uint32_t> (summed.size() / 2));
}
