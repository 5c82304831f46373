/*
 * Implements the plug-in side of the shared audio ring. The message thread maps the ring,
 * publishes the requested source and builds resampler tables. The audio thread's read takes a
 * table, stamps whether B plays and renders the ring into both outputs. Reading moves through
 * idle, priming and running: priming waits until enough frames lie behind the writer, and running
 * drains at the capture-to-host ratio nudged by a smoothed rate correction. Starvation, overrun or
 * large drift send the reader back to priming.
 */
#include "plugin/processor/PassThroughRing.h"

#include "shared/AudioRingFrames.h"
#include "shared/ElapsedTime.h"
#include "shared/SectionOpeners.h"
#include "shared/SequencedText.h"
#include "shared/SharedField.h"

#include <algorithm>
#include <cmath>

using shared::loadShared;
using shared::storeShared;

namespace
{
// Frames skipped after the marker before reading may start.
constexpr double startMarginFrames = 64.0;
constexpr double starvationMarginFrames = 64.0;
// Lets the writer run up to 0.3% slow before a block counts as starved.
constexpr double starvationSpeedAllowance = 1.003;
constexpr double overrunLimitFrames = 61376.0; // the writer is about to reach the reader
// Priming ends once this share of the target distance is written past the start.
constexpr double primedFraction = 0.999;
// Time constants of the one-pole smoothing of the fill level and of the rate correction.
constexpr double fillTimeConstantSeconds = 1.0;
constexpr double correctionTimeConstantSeconds = 2.0;
// Speed change per second of fill error, clamped to ±0.1% by the next constant.
constexpr double correctionPerSecondOfError = 0.05;
constexpr double maxRateCorrection = 0.001;
// A smoothed fill this far from the target, in seconds of capture, restarts priming.
constexpr double driftRestartSeconds = 0.25;
constexpr double fadeInSeconds = 0.03;
// A helper stamp older than this means the helper is not seen.
constexpr int64_t helperFreshMs = 5000;
// Masking yields the slot only because audioRingFrames must be a power of two.
constexpr uint32_t ringSlotMask = shared::audioRingFrames - 1;

// Ring samples come from another process: a non-finite one plays as silence
// and the rest are bounded. Branch-free, so the tap loop stays vectorised.
inline float playableSample (float sample)
{
    const auto bounded = std::clamp (sample, -PassThroughRing::loudestRingSample, PassThroughRing::loudestRingSample);
    return sample - sample == 0.0f ? bounded : 0.0f; // only a finite sample minus itself is 0
}
} // namespace

PassThroughRing::PassThroughRing (ProcessorEnvironment& environmentToUse) : environment (environmentToUse) {}

PassThroughRing::~PassThroughRing()
{
    environment.keepMapped (mappedRing.takeOver());
}

void PassThroughRing::setEnabled (bool shouldBeEnabled)
{
    // The flag goes first so the audio thread sees it at once. Disabling does nothing more: reads
    // then output silence and updateStamp clears the B-playing stamp.
    enabled.store (shouldBeEnabled);
    if (! shouldBeEnabled)
        return;

    // Also when the ring's file was deleted, replaced or cut short: the
    // helper writes into the ring that now stands under the name.
    mappedRing.letGoOfUnread();
    if (! mappedRing.isIntact())
        mapRing();
    auto* ring = mappedRing.get();
    if (ring == nullptr)
        return;

    storeShared (ring->wantedStampMs, environment.platform().clock().preciseMs());
    publishRequestedSource (*ring);
    buildTableIfRatesChanged (*ring);
}

bool PassThroughRing::isReferenceSilenced() const
{
    const auto* ring = getSection();
    return ring != nullptr && loadShared (ring->firstValidFrame) != 0;
}

void PassThroughRing::mapRing()
{
    auto fresh = shared::openAudioRing (environment.platform().sections());
    if (! fresh)
        return;
    mappedRing.replace (std::move (fresh));
}

void PassThroughRing::publishRequestedSource (shared::AudioRingSection& ring)
{
    shared::writeSequencedText (ring.nameSequence, ring.referenceAppId, requestedSource);
}

void PassThroughRing::buildTableIfRatesChanged (shared::AudioRingSection& ring)
{
    const auto capture = (double) loadShared (ring.captureRate);
    const auto host = hostRate.load();
    // Unknown rates leave the current table, and reads stay silent until a table matches both
    // rates.
    if (capture <= 0.0 || host <= 0.0)
        return;
    const auto* current = table.load();
    if (current != nullptr && current->isFor (capture, host))
        return;

    // Tables are ordered by use, newest last: a found table is rotated to the end, and a new one
    // is appended after an eviction once keptTableCount are held. Example: with [A,B,C], asking
    // for B gives [A,C,B].
    auto kept = std::find_if (tables.begin(), tables.end(), [&] (const auto& t) { return t->isFor (capture, host); });
    if (kept == tables.end())
    {
        if (tables.size() >= keptTableCount)
            dropATableNobodyReads();
        tables.push_back (std::make_unique<RingResamplerTable> (capture, host));
    }
    else
    {
        std::rotate (kept, kept + 1, tables.end()); // the newest use goes last
    }
    // Published only once the vector owns it, so the audio thread never sees a table that is not
    // held.
    table.store (tables.back().get(), std::memory_order_seq_cst);
}

// The oldest table that is neither current nor read by the audio thread. The
// audio thread announces its table in tableInUse and checks that it is still
// current afterwards, so one it has not announced yet is never read.
void PassThroughRing::dropATableNobodyReads()
{
    const auto* current = table.load (std::memory_order_seq_cst);
    const auto* inUse = tableInUse.load (std::memory_order_seq_cst);
    // Only the current and announced tables are protected, so with four kept at least two remain
    // droppable.
    const auto droppable = std::find_if (tables.begin(), tables.end(), [&] (const auto& t) {
        return t.get() != current && t.get() != inUse;
    });
    if (droppable != tables.end())
        tables.erase (droppable);
}

const RingResamplerTable* PassThroughRing::acquireTable()
{
    const auto* candidate = table.load (std::memory_order_seq_cst);
    // Announce, then recheck: if the message thread swapped tables between the two loads, the
    // candidate may be dropped at any moment, so this block plays silence. All loads and stores
    // here are seq_cst, which orders the announcement against the message thread's swap and drop.
    tableInUse.store (candidate, std::memory_order_seq_cst);
    // Replaced in between: it may be dropped at any moment, so not this block.
    return table.load (std::memory_order_seq_cst) == candidate ? candidate : nullptr;
}

PassThroughStatus PassThroughRing::getStatus()
{
    PassThroughStatus status;
    auto* ring = mappedRing.get();
    if (ring == nullptr)
        return status;

    const auto now = environment.platform().clock().preciseMs();
    const auto helperStamp = loadShared (ring->helperStampMs);
    // The helper counts as seen only while its stamp is under helperFreshMs old. Supported and
    // permitted each need the flag before them; sourceFound needs a named source, a seen helper
    // and capture state 1.
    status.helperSeen = helperStamp != 0 && shared::elapsedMs (now, helperStamp) < helperFreshMs;
    status.supported = status.helperSeen && loadShared (ring->captureSupported) != 0;
    status.permitted = status.supported && loadShared (ring->capturePermitted) != 0;
    status.playing = playing.load();
    status.sourceKnown = ! requestedSource.empty();
    status.sourceFound = status.sourceKnown && status.helperSeen && loadShared (ring->captureState) == 1;
    return status;
}

void PassThroughRing::touchHeartbeat()
{
    if (auto* ring = mappedRing.get(); ring != nullptr && enabled.load())
        storeShared (ring->bPlayingStampMs, environment.platform().clock().preciseMs());
}

void PassThroughRing::updateStamp (shared::AudioRingSection* ring, bool bPlaying)
{
    if (ring == nullptr)
        return;
    // Stamps every block while B plays. When B stops, zero is written once, and stampSet keeps
    // later blocks from writing it again.
    if (enabled.load (std::memory_order_relaxed) && bPlaying)
    {
        storeShared (ring->bPlayingStampMs, environment.platform().clock().preciseMs());
        stampSet = true;
    }
    else if (stampSet)
    {
        storeShared (ring->bPlayingStampMs, int64_t { 0 });
        stampSet = false;
    }
}

bool PassThroughRing::silence (float* left, float* right, int numFrames)
{
    // Always false, so callers return it as the read result.
    playing.store (false, std::memory_order_relaxed);
    if (numFrames > 0)
    {
        if (left != nullptr)
            std::fill (left, left + numFrames, 0.0f);
        if (right != nullptr)
            std::fill (right, right + numFrames, 0.0f);
    }
    return false;
}

bool PassThroughRing::read (float* left, float* right, int numFrames, bool wantAudio, bool bPlaying)
{
    // beginRead and endRead bracket all use of the mapped ring in this block.
    auto* ring = mappedRing.beginRead();
    updateStamp (ring, bPlaying);
    const bool played = readWithTable (ring, acquireTable(), left, right, numFrames, wantAudio);
    // Cleared after the block, so the message thread may drop that table again.
    tableInUse.store (nullptr, std::memory_order_seq_cst);
    mappedRing.endRead();
    return played;
}

bool PassThroughRing::readWithTable (shared::AudioRingSection* ring, const RingResamplerTable* resampler, float* left,
                                     float* right, int numFrames, bool wantAudio)
{
    // Any missing input resets the reader to idle, so the next usable block primes afresh.
    if (ring == nullptr || ! enabled.load (std::memory_order_relaxed) || ! wantAudio || left == nullptr
        || right == nullptr || numFrames <= 0)
    {
        readerState = ReaderState::idle;
        return silence (left, right, numFrames);
    }

    const auto marker = loadShared (ring->firstValidFrame, std::memory_order_acquire);
    const auto written = shared::framesWrittenOf (*ring);
    const auto capture = (double) loadShared (ring->captureRate);
    const auto host = hostRate.load (std::memory_order_relaxed);
    // Marker 0 means the reference is not silenced; a table built for other rates is not used.
    if (marker == 0 || resampler == nullptr || capture <= 0.0 || host <= 0.0 || ! resampler->isFor (capture, host))
    {
        readerState = ReaderState::idle;
        return silence (left, right, numFrames);
    }

    const auto ratio = capture / host;
    // Target distance behind the writer in ring frames is one and a half host blocks plus 70 ms of
    // capture. Example: blocks of 512, capture 48000 and host 44100 give 768 × 1.0884 + 2400 + 960
    // ≈ 4196 frames.
    const auto target = 1.5 * maxBlockFrames.load (std::memory_order_relaxed) * ratio + 0.05 * capture + 0.02 * capture;

    // A new marker starts a new capture run, so the old restart floor no longer applies.
    if (readerState == ReaderState::idle || marker != markerSeen)
    {
        markerSeen = marker;
        restartFloor = 0.0;
        readerState = ReaderState::priming;
    }
    if (readerState == ReaderState::priming && ! startReading (marker, written, target))
        return silence (left, right, numFrames);

    return drainIntoOutputs (*ring, *resampler, { (double) written, ratio, target, capture, host }, left, right, numFrames);
}

bool PassThroughRing::startReading (uint64_t marker, uint64_t written, double target)
{
    // The start lies target frames behind the writer, but never before the marker plus margin or
    // the last restart point. Reading waits until 99.9% of target lies written beyond it. Example:
    // marker 1000, target 4196: the start is 1064, ready once written reaches about 5256.
    const auto earliest = (double) marker + startMarginFrames;
    const auto base = restartFloor > earliest ? restartFloor : earliest;
    const auto start = std::max ((double) written - target, base);
    if (start + primedFraction * target > (double) written || written < marker)
        return false;

    readPosition = start;
    smoothedFill = target;
    rateCorrection = 0.0;
    fadeGain = 0.0f;
    readerState = ReaderState::running;
    return true;
}

bool PassThroughRing::drainIntoOutputs (const shared::AudioRingSection& ring, const RingResamplerTable& resampler,
                                        const BlockGeometry& block, float* left, float* right, int numFrames)
{
    const auto available = block.written - readPosition;
    // Starved if the block needs more than what is written, with the speed allowance and margin;
    // overrun if the writer nears the reader. Example: 512 host frames at ratio 1.0884 need about
    // 623 available. Both restart priming from readPosition, so no frame is read twice.
    if (numFrames * block.ratio * starvationSpeedAllowance + starvationMarginFrames > available
        || available > overrunLimitFrames)
    {
        underruns.fetch_add (1);
        restartFloor = readPosition;
        readerState = ReaderState::priming;
        return silence (left, right, numFrames);
    }

    const auto blockSeconds = numFrames / block.hostRate;
    // One-pole smoothing with coefficient 1 − exp(−block seconds / τ), so the response does not
    // depend on block size.
    smoothedFill += (1.0 - std::exp (-blockSeconds / fillTimeConstantSeconds)) * (available - smoothedFill);
    const auto error = smoothedFill - block.target;
    // Example: a smoothed fill 480 frames over target at 48000 Hz is 0.01 s, asking for +0.0005
    // speed; rateCorrection then eases toward it.
    const auto wanted = std::clamp (error / block.captureRate * correctionPerSecondOfError, -maxRateCorrection, maxRateCorrection);
    rateCorrection += (1.0 - std::exp (-blockSeconds / correctionTimeConstantSeconds)) * (wanted - rateCorrection);

    // Beyond 0.25 s of drift (12000 frames at 48000 Hz) the reader re-primes instead of
    // correcting.
    if (std::abs (error) > driftRestartSeconds * block.captureRate)
    {
        restartFloor = readPosition;
        readerState = ReaderState::priming;
        return silence (left, right, numFrames);
    }

    const auto step = (1.0 + rateCorrection) * block.ratio;
    // Example: at a host rate of 48000 Hz the step is 1/1440, so the fade-in lasts 1440 frames.
    const auto fadeStep = (float) (1.0 / (fadeInSeconds * block.hostRate));
    renderFrames (ring, resampler, left, right, numFrames, step, fadeStep);
    playing.store (true, std::memory_order_relaxed);
    return true;
}

// The output is rendered in stretches whose taps all lie in the scratch: each
// ring frame is made playable once, not once per tap that reads it.
void PassThroughRing::renderFrames (const shared::AudioRingSection& ring, const RingResamplerTable& resampler,
                                    float* left, float* right, int numFrames, double step, float fadeStep)
{
    constexpr int margin = RingResamplerTable::tapCount + 2; // rounding of the summed steps included
    // Output frames per stretch, kept few enough that their taps plus the margin fit in the
    // scratch; at least one and at most the block.
    const auto stretchFrames = (int) std::clamp (std::floor ((playableScratchFrames - margin) / step), 1.0,
                                                 (double) numFrames);
    for (int done = 0; done < numFrames;)
    {
        const auto frames = std::min (stretchFrames, numFrames - done);
        // First ring frame read by the first output frame's taps; last is the same for the
        // stretch's final output frame.
        const auto first = (uint64_t) std::floor (readPosition) - RingResamplerTable::centreTap;
        const auto last = (uint64_t) std::floor (readPosition + (frames - 1) * step) - RingResamplerTable::centreTap;
        copyPlayableFrames (ring, first, (std::size_t) (last - first) + margin);
        // renderStretch advances readPosition, so the next stretch starts where this one ended.
        renderStretch (resampler, left + done, right + done, frames, step, fadeStep, first);
        done += frames;
    }
}

void PassThroughRing::copyPlayableFrames (const shared::AudioRingSection& ring, uint64_t first, std::size_t count)
{
    for (std::size_t k = 0; k < count; ++k)
    {
        const auto& frame = ring.frames[(first + k) & ringSlotMask];
        playableScratch[2 * k] = playableSample (frame[0]);
        playableScratch[2 * k + 1] = playableSample (frame[1]);
    }
}

void PassThroughRing::renderStretch (const RingResamplerTable& resampler, float* left, float* right, int numFrames,
                                     double step, float fadeStep, uint64_t scratchStart)
{
    constexpr int taps = RingResamplerTable::tapCount;
    for (int i = 0; i < numFrames; ++i)
    {
        const auto whole = std::floor (readPosition);
        // The fractional position picks a table row and a fraction toward the next row; row + 1
        // can reach phaseCount.
        const auto phase = (readPosition - whole) * RingResamplerTable::phaseCount;
        const auto row = (int) phase;
        const auto fraction = (float) (phase - row);
        const auto* lower = resampler.row (row);
        const auto* upper = resampler.row (row + 1);
        // Points at this output frame's first tap inside the scratch, offset from where
        // copyPlayableFrames began.
        const auto* frames = playableScratch.data() + 2 * ((uint64_t) whole - RingResamplerTable::centreTap - scratchStart);

        float sumLeft = 0.0f;
        float sumRight = 0.0f;
        for (int j = 0; j < taps; ++j)
        {
            const auto coefficient = lower[j] + (upper[j] - lower[j]) * fraction;
            sumLeft += coefficient * frames[2 * j];
            sumRight += coefficient * frames[2 * j + 1];
        }
        // startReading sets fadeGain to 0, so each start from priming fades in.
        if (fadeGain < 1.0f)
        {
            sumLeft *= fadeGain;
            sumRight *= fadeGain;
            fadeGain = std::min (fadeGain + fadeStep, 1.0f);
        }
        left[i] = sumLeft;
        right[i] = sumRight;
        readPosition += step;
    }
}
