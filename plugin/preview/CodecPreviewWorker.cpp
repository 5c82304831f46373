/*
 * Runs the codec preview across two threads joined by rings. The audio thread records each input
 * frame in the dry ring, stages frames into blocks for the input ring, and for each frame looks
 * for the decoded frame tagged with the frame a fixed delay earlier, crossfading it with the
 * equally delayed dry frame. The worker thread pops blocks, prepares its engine afresh when a
 * block's generation is new, and pushes decoded frames tagged from that block's start frame. A
 * generation number, bumped on a settings change or a full input ring, marks older entries as
 * stale on both sides.
 */
#include "plugin/preview/CodecPreviewWorker.h"

#include "plugin/preview/CodecPreviewEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{
constexpr int64_t kOfflineWaitNs = 1000000000;

int64_t steadyNowNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

void sleepOneMillisecond()
{
    std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

// Consumes entries of older generations, everything while inactive, and
// frames before the target.
void skipStaleOutput (PreviewOutputRing& ring, uint32_t generation, uint64_t frame, uint64_t delay, uint64_t target, bool active) noexcept
{
    while (! ring.isEmpty())
    {
        const auto& entry = ring.front();
        const bool stale = entry.generation < generation || ! active || (frame >= delay && (uint64_t) entry.frame < target);
        if (! stale)
            return;
        ring.pop();
    }
}

// True when the decoded frame for `target` was there; its samples go to
// wetLeft and wetRight. A later frame stays in the ring.
bool takeDecodedFrame (PreviewOutputRing& ring, uint32_t generation, uint64_t frame, uint64_t delay, uint64_t target, bool active, float& wetLeft, float& wetRight) noexcept
{
    while (! ring.isEmpty())
    {
        const auto& entry = ring.front();

        if (entry.generation < generation || ! active)
        {
            ring.pop();
            continue;
        }

        // Before the first delay has passed nothing is targeted, so entries of the current
        // generation are kept for the targets to come.
        if (frame < delay)
            break;

        if ((uint64_t) entry.frame < target)
        {
            ring.pop();
            continue;
        }

        if (entry.generation == generation && (uint64_t) entry.frame == target)
        {
            wetLeft = entry.left;
            wetRight = entry.right;
            ring.pop();
            return true;
        }

        // An entry past the target means this frame's decoded sample never arrived; the entry
        // stays for its own frame.
        break;
    }

    return false;
}
} // namespace

// At 48 kHz mixStep is 1 - exp(-1/960), about 0.00104 per frame.
CodecPreviewWorker::CodecPreviewWorker (StreamingPreview* ownerToUse, double sampleRateToUse, AacTransformsFactory makeAacTransformsToUse)
    : owner (ownerToUse),
      sampleRate (sampleRateToUse),
      mixStep (1.0f - std::exp (-1.0f / (0.02f * (float) sampleRateToUse))),
      makeAacTransforms (std::move (makeAacTransformsToUse)),
      workerThread ([this] { run(); })
{
}

CodecPreviewWorker::~CodecPreviewWorker()
{
    stopFlag.store (true);
    workerThread.join();
}

//==============================================================================
// Audio thread

void CodecPreviewWorker::processBlock (float* left, float* right, int numFrames, const PreviewSettings& settings, bool nonRealtime) noexcept
{
    // Output frame n plays input frame n - delay, with the delay at least one frame.
    const auto delay = (uint64_t) std::clamp (settings.delayFrames, 1, kPreviewMaxDelayFrames);
    // A worker only exists at a supported rate.
    const bool active = settings.enabled;

    // The original switch is not compared: it only moves the wet mix target, so the codec keeps
    // running and switching back needs no new preparation.
    if (active != lastActive || settings.bitrate != lastBitrate || settings.codec != lastCodec)
        startGeneration (active, settings);

    const float mixTarget = settings.original ? 0.0f : 1.0f;
    OfflineWait offlineWait = nonRealtime && active ? startOfflineWait() : OfflineWait {};

    float blockPeak = 0.0f;
    bool usedDecoded = false;
    bool underrun = false;

    for (int i = 0; i < numFrames; ++i)
    {
        const uint64_t frame = frameCounter;
        // Stored before the lookup below; the delayed dry frame is read from the slot delay frames
        // back.
        dryRing.slots[frameSlot] = { left[i], right[i], (int64_t) frame, generation };

        if (active)
            stageFrame (frame, left[i], right[i], settings);

        const bool delayed = frame >= delay;
        const uint64_t target = delayed ? frame - delay : 0;

        skipStaleOutput (outputRing, generation, frame, delay, target, active);

        // Only offline, and only for targets the current generation can supply: earlier frames
        // were staged under older settings or dropped.
        if (nonRealtime && active && delayed && target >= resyncFrame && owner->error.load() == 0)
            waitForDecoded (target, offlineWait);

        float wetLeft = 0.0f, wetRight = 0.0f;
        const bool found = takeDecodedFrame (outputRing, generation, frame, delay, target, active, wetLeft, wetRight);

        if (! active)
        {
            advanceFrame();
            continue;
        }

        const PreviewFrame dry = delayed ? dryRing.slots[PreviewDryRing::slotBefore (frameSlot, delay)] : PreviewFrame {};

        if (found)
        {
            blockPeak = std::max (blockPeak, std::max (std::abs (wetLeft), std::abs (wetRight)));
            wetMix += (mixTarget - wetMix) * mixStep;
            usedDecoded = true;
        }
        else
        {
            // A gap resets the mix to dry, so the next decoded frame fades in with the 20 ms
            // constant instead of jumping.
            wetMix = 0.0f;
            if (delayed && target >= resyncFrame)
                underrun = true;
        }

        // Linear crossfade: wetMix 0 plays the delayed dry frame, 1 the decoded one.
        left[i] = dry.left + (wetLeft - dry.left) * wetMix;
        right[i] = dry.right + (wetRight - dry.right) * wetMix;
        advanceFrame();
    }

    if (underrun)
        owner->underruns.fetch_add (1);

    // Ready only for a block that played decoded audio with no gap and no error.
    owner->ready.exchange (active && usedDecoded && ! underrun && owner->error.load() == 0);

    if (usedDecoded)
    {
        // The held peak falls 12 dB per second: 480 frames at 48 kHz lower it by 0.12 dB before
        // the block's own peak can raise it.
        const float decayed = owner->peakDb.load() - 12.0f * (float) numFrames / (float) sampleRate;
        owner->peakDb.exchange (std::max (decayed, gainToDb (blockPeak)));
    }
}

void CodecPreviewWorker::advanceFrame() noexcept
{
    ++frameCounter;
    frameSlot = PreviewDryRing::nextSlot (frameSlot);
}

void CodecPreviewWorker::startGeneration (bool active, const PreviewSettings& settings) noexcept
{
    // Targets before this frame belong to the old settings and no longer count as underruns;
    // discarding the partly staged block keeps one block from mixing two settings.
    resyncFrame = frameCounter;
    ++generation;
    fill = 0;
    lastActive = active;
    lastBitrate = settings.bitrate;
    lastCodec = settings.codec;
    wetMix = 0.0f;
    owner->ready.exchange (false);
    owner->peakDb.exchange (-100.0f);
    owner->error.exchange (0);
}

void CodecPreviewWorker::stageFrame (uint64_t frame, float left, float right, const PreviewSettings& settings) noexcept
{
    // The block header comes from its first frame, so a block carries the settings and generation
    // it started with.
    if (fill == 0)
    {
        staging.startFrame = (int64_t) frame;
        staging.generation = generation;
        staging.bitrate = settings.bitrate;
        staging.codec = settings.codec;
    }

    staging.frames[fill][0] = left;
    staging.frames[fill][1] = right;

    if (++fill < kPreviewBlockFrames)
        return;

    fill = 0;

    if (inputRing.isFull())
    {
        // The worker fell behind: drop the block and start afresh one frame on.
        owner->error.exchange (kPreviewInputRingFull);
        // The bump makes the worker prepare again at the next block, whose start frame restarts
        // the decoded tags; targets up to this frame are not counted as underruns.
        ++generation;
        wetMix = 0.0f;
        resyncFrame = frame + 1;
        return;
    }

    // Copied into the free slot before push hands it to the worker.
    inputRing.back() = staging;
    inputRing.push();
}

CodecPreviewWorker::OfflineWait CodecPreviewWorker::startOfflineWait() const noexcept
{
    OfflineWait wait;
    wait.sinceNs = steadyNowNs();
    wait.stepsSeen = codecSteps.load();
    wait.workerId = workerThreadId.load();
    wait.workerTimesKnown = platform::readThreadTimes (wait.workerId, wait.worker);
    return wait;
}

bool CodecPreviewWorker::workerHasGivenNoStep (const OfflineWait& wait) const noexcept
{
    // Under a second of wall time since the last step it never gives up.
    const int64_t waitedNs = steadyNowNs() - wait.sinceNs;
    if (waitedNs < kOfflineWaitNs)
        return false;

    // A worker thread that had not run its first line yet had only been kept
    // off the CPU; the wait starts again once it has.
    if (wait.workerId == 0)
        return false;

    platform::ThreadTimes now;
    // Without readable thread times, wall time alone decides.
    if (! wait.workerTimesKnown || ! platform::readThreadTimes (wait.workerId, now))
        return true;

    // The system adds a wait for a CPU only once it is over: while the worker
    // is ready or running, only a second of its own CPU time gives it up.
    if (platform::isThreadReadyOrRunning (wait.workerId))
        return now.onCpuNanos - wait.worker.onCpuNanos >= kOfflineWaitNs;

    // Time spent waiting for a CPU is subtracted: 1.5 s waited, of which 0.7 s was waiting for a
    // CPU, counts as 0.8 s, so the wait goes on.
    return waitedNs - (now.waitingForCpuNanos - wait.worker.waitingForCpuNanos) >= kOfflineWaitNs;
}

void CodecPreviewWorker::waitForDecoded (uint64_t target, OfflineWait& wait) noexcept
{
    // The clock is read only when there is nothing to look at: an entry
    // that is there ends the wait whatever the time.
    while (owner->error.load() == 0)
    {
        if (outputRing.isEmpty())
        {
            // Any new codec step, or the worker thread appearing, restarts the one-second window.
            if (codecSteps.load() != wait.stepsSeen || (wait.workerId == 0 && workerThreadId.load() != 0))
                wait = startOfflineWait();
            else if (workerHasGivenNoStep (wait))
                return;
            sleepOneMillisecond();
            continue;
        }

        const auto& entry = outputRing.front();
        if (entry.generation >= generation && (uint64_t) entry.frame >= target)
            return;
        // Entries of an older generation or before the target are discarded while waiting.
        outputRing.pop();
    }
}

//==============================================================================
// Worker thread

void CodecPreviewWorker::run()
{
    // Published first, so the audio thread can read this thread's times.
    workerThreadId.store (platform::currentThreadId());
    // Made here so the engine lives on this thread, as it requires.
    auto engine = std::make_unique<CodecPreviewEngine> (makeAacTransforms, &codecSteps);
    std::vector<float> decoded;

    while (! stopFlag.load())
    {
        if (inputRing.isEmpty())
        {
            sleepOneMillisecond();
            continue;
        }

        const auto& block = inputRing.front();
        const auto t0 = std::chrono::steady_clock::now();

        runBlock (*engine, block, decoded);

        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        // Load as a percentage of the block's real-time length: 5 ms for a 1024-frame block at 48
        // kHz gives 5e-3 × 48000 / 1024 × 100, about 23.4%.
        owner->cpu.exchange ((float) (seconds * sampleRate / kPreviewBlockFrames * 100.0));

        // Recorded before the pop, so the next block of the same generation skips prepare.
        workerLastGeneration = block.generation;
        inputRing.pop();
    }

    // Released on this thread, so the engine's teardown runs where it was set up.
    decoded = {};
    engine.reset();
}

void CodecPreviewWorker::runBlock (CodecPreviewEngine& engine, const PreviewInputBlock& block, std::vector<float>& decoded)
{
    if (block.generation != workerLastGeneration)
    {
        // Decoded frames are tagged from this block's first input frame, matching the frame
        // numbers the audio thread targets.
        frameTag = block.startFrame;
        workerPrepared = engine.prepare (sampleRate, block.codec, block.bitrate);
        owner->error.exchange (workerPrepared ? 0 : engine.getLastError());
    }

    // After a failed prepare or process, blocks are ignored until one of a new generation arrives.
    if (! workerPrepared)
        return;

    if (engine.process (&block.frames[0][0], kPreviewBlockFrames, decoded))
    {
        pushDecoded (decoded, block.generation);
    }
    else
    {
        owner->error.exchange (engine.getLastError());
        workerPrepared = false;
    }
}

void CodecPreviewWorker::pushDecoded (const std::vector<float>& decoded, uint32_t blockGeneration)
{
    for (std::size_t i = 0; i + 1 < decoded.size(); i += 2)
    {
        if (outputRing.isFull())
        {
            // On a full ring the rest of the block is dropped and the worker stops until the next
            // generation.
            owner->error.exchange (kPreviewOutputRingFull);
            workerPrepared = false;
            return;
        }

        outputRing.back() = { decoded[i], decoded[i + 1], frameTag, blockGeneration };
        outputRing.push();
        ++frameTag;
    }
}
