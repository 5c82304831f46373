/*
 * Provides fake AAC transforms driven by a shared `FakeCodecScript`. `FakeEncoder` queues 16-bit
 * input and releases all but the newest `delayFrames` frames, giving a fixed codec delay.
 * `FakeDecoder` repeats or silences frames and writes float or 16-bit output to match the type it
 * was given. `FakeAacTransforms` records join, start-up, shutdown and leave in the script and
 * creates the fakes unless the script supplies failure codes. Script fields can also block on a
 * gate, burn CPU, refuse input once, fail from a given input, emit empty output without end, or
 * report stream changes.
 */
#include "FakeAacTransforms.h"

#include "platform/ThreadTimes.h"

#include <algorithm>

using namespace platform;

namespace
{
// Spins rather than sleeps, so the time shows as work on the thread.
void keepBusy (std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end)
    {
    }
}

int64_t waitedForCpuNanos()
{
    ThreadTimes times;
    // Gives 0 when the thread times can't be read.
    return readThreadTimes (currentThreadId(), times) ? times.waitingForCpuNanos : 0;
}

// Spins until the thread has waited an extra `duration` for the CPU. The 20-second cap ends the
// loop when that never happens, including when reading fails and the total stays at 0.
void keepBusyUntilKeptWaiting (std::chrono::milliseconds duration)
{
    const int64_t enough = waitedForCpuNanos() + std::chrono::nanoseconds (duration).count();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (waitedForCpuNanos() < enough && std::chrono::steady_clock::now() < giveUp)
    {
    }
}

// What both fakes share: they take any media type and keep the output one.
class FakeTransform : public AacTransform
{
public:
    // Accepts any input type; only the output type is kept.
    int32_t setInputType (const AudioMediaType&) override { return kS_OK; }

    int32_t setOutputType (const AudioMediaType& type) override
    {
        output = type;
        return kS_OK;
    }

    int32_t getOutputCurrentType (AudioMediaType& type) override
    {
        type = output;
        return kS_OK;
    }

    int32_t processMessage (TransformMessage) override { return kS_OK; }

protected:
    AudioMediaType output;
};

class FakeEncoder final : public FakeTransform
{
public:
    explicit FakeEncoder (std::shared_ptr<FakeCodecScript> s) : script (std::move (s))
    {
        // Starting with `delayFrames` zero frames means input of N frames releases N frames, the
        // first `delayFrames` of them silent. With 2048 and a 1024-frame input, all 2048 values
        // out are zeros.
        pending.assign ((std::size_t) script->delayFrames * 2, 0);
    }

    // Offers no output type, so the engine must set one itself.
    int32_t getOutputAvailableType (uint32_t, AudioMediaType&) override { return kMF_E_NO_MORE_TYPES; }

    int32_t getOutputStreamInfo (OutputStreamInfo& info) override
    {
        info = { 0, 4096 };
        return kS_OK;
    }

    int32_t processInput (const MediaSample& sample) override
    {
        // The post-increment gives each call a 0-based index shared through the script.
        const int call = script->encoderInputs++;
        if (script->gate != nullptr && call >= script->gateFrom)
            script->gate->wait();
        keepBusy (script->workPerInput);
        if (call == script->keptWaitingInput)
            keepBusyUntilKeptWaiting (script->keptWaitingFor);
        // Refuses once; the counter is undone so the retried input gets the same index.
        if (call == script->notAcceptingOnce && script->notAcceptingAnswered == 0)
        {
            ++script->notAcceptingAnswered;
            --script->encoderInputs;
            return kMF_E_NOTACCEPTING;
        }
        if (script->failInputFrom >= 0 && call >= script->failInputFrom)
            return script->inputFailure;

        // Once set, `processOutput` returns empty successful samples from then on.
        endless = script->endlessOutputFrom >= 0 && call >= script->endlessOutputFrom;
        // `currentLength` is in bytes, and each value is 16 bits.
        const std::size_t count = sample.currentLength / 2;
        const auto* values = reinterpret_cast<const int16_t*> (sample.data());
        script->lastEncoderInput.assign (values, values + count);
        // Without this append, `pending` never grows past the held frames, so output always asks
        // for more input.
        if (! script->encoderProvidesNoPackets)
            pending.insert (pending.end(), values, values + count);
        return kS_OK;
    }

    int32_t processOutput (std::unique_ptr<MediaSample>& sample) override
    {
        if (script->streamChangeOnEncoder)
            return kMF_E_TRANSFORM_STREAM_CHANGE;
        if (endless)
        {
            sample->currentLength = 0;
            return kS_OK;
        }
        // Everything but the newest `delayFrames` frames goes out.
        const std::size_t held = (std::size_t) script->delayFrames * 2;
        // With a delay of 0 and nothing pending, this also reports that more input is needed.
        if (pending.size() <= held)
            return kMF_E_TRANSFORM_NEED_MORE_INPUT;
        const std::size_t count = pending.size() - held;
        sample->currentLength = count * 2;
        std::memcpy (sample->data(), pending.data(), count * 2);
        pending.erase (pending.begin(), pending.begin() + (std::ptrdiff_t) count);
        return kS_OK;
    }

private:
    std::shared_ptr<FakeCodecScript> script;
    std::vector<int16_t> pending;
    bool endless = false;
};

class FakeDecoder final : public FakeTransform
{
public:
    explicit FakeDecoder (std::shared_ptr<FakeCodecScript> s) : script (std::move (s)) {}

    int32_t setOutputType (const AudioMediaType& type) override
    {
        ++script->outputTypesSet;
        return FakeTransform::setOutputType (type);
    }

    // Index 0 is always 16-bit 44.1 kHz PCM, then float and 16-bit PCM at `offeredRate` if
    // enabled. With only `offerFloat` set, index 1 is float and index 2 ends the list.
    int32_t getOutputAvailableType (uint32_t index, AudioMediaType& type) override
    {
        std::vector<AudioMediaType> offered { stereoAudioType (AudioSubtype::pcm, 16, 44100) };
        if (script->offerFloat)
            offered.push_back (stereoAudioType (AudioSubtype::ieeeFloat, 32, script->offeredRate));
        if (script->offerPcm16)
            offered.push_back (stereoAudioType (AudioSubtype::pcm, 16, script->offeredRate));
        if (index >= offered.size())
            return kMF_E_NO_MORE_TYPES;
        type = offered[index];
        return kS_OK;
    }

    int32_t getOutputStreamInfo (OutputStreamInfo& info) override
    {
        info = { 0, 0 };
        return kS_OK;
    }

    int32_t processInput (const MediaSample& sample) override
    {
        const std::size_t count = sample.currentLength / 2;
        const auto* values = reinterpret_cast<const int16_t*> (sample.data());
        // Steps one stereo frame at a time and writes each frame `outputRepeat` times. For
        // example, with a repeat of 2, L R becomes L R L R; with `silent`, zeros are written.
        for (std::size_t frame = 0; frame + 1 < count; frame += 2)
            for (int repeat = 0; repeat < script->outputRepeat; ++repeat)
                for (std::size_t channel = 0; channel < 2; ++channel)
                    pending.push_back (script->silent ? 0 : values[frame + channel]);
        return kS_OK;
    }

    int32_t processOutput (std::unique_ptr<MediaSample>& sample) override
    {
        // Counts every call, so the stream change is reported only at that one call index.
        if (script->decoderOutputCalls++ == script->streamChangeOnDecoderAt)
            return kMF_E_TRANSFORM_STREAM_CHANGE;
        if (pending.empty())
            return kMF_E_TRANSFORM_NEED_MORE_INPUT;

        // Float output scales each 16-bit value by 1/32768 and then by `decoderGain`.
        const bool isFloat = output.subtype == AudioSubtype::ieeeFloat;
        const std::size_t bytesPerValue = isFloat ? 4 : 2;
        // Writes no more than the sample's capacity; the rest waits for the next call.
        const std::size_t count = std::min (pending.size(), sample->maxLength / bytesPerValue);
        for (std::size_t i = 0; i < count; ++i)
        {
            if (isFloat)
            {
                const float value = pending[i] / 32768.0f * script->decoderGain;
                std::memcpy (sample->data() + i * 4, &value, 4);
            }
            else
            {
                std::memcpy (sample->data() + i * 2, &pending[i], 2);
            }
        }
        sample->currentLength = count * bytesPerValue;
        pending.erase (pending.begin(), pending.begin() + (std::ptrdiff_t) count);
        return kS_OK;
    }

private:
    std::shared_ptr<FakeCodecScript> script;
    std::vector<int16_t> pending;
};

class FakeAacTransforms final : public AacTransforms
{
public:
    explicit FakeAacTransforms (std::shared_ptr<FakeCodecScript> s) : script (std::move (s)) {}

    // The hook runs on whichever thread joins the apartment.
    int32_t joinThreadApartment() override
    {
        if (script->onWorkerThread)
            script->onWorkerThread();
        script->joined = true;
        return script->joinResult;
    }

    void leaveThreadApartment() override { script->left = true; }

    int32_t startup() override
    {
        // `started` is true only for a successful result; the code is returned either way.
        script->started = succeeded (script->startupResult);
        return script->startupResult;
    }

    void shutdown() override { script->stopped = true; }

    int32_t createEncoder (std::unique_ptr<AacTransform>& encoder) override
    {
        if (! succeeded (script->createEncoderResult))
            return script->createEncoderResult;
        // Counts only encoders that were actually created.
        ++script->encodersCreated;
        encoder = std::make_unique<FakeEncoder> (script);
        return kS_OK;
    }

    int32_t createDecoder (std::unique_ptr<AacTransform>& decoder) override
    {
        if (! succeeded (script->createDecoderResult))
            return script->createDecoderResult;
        decoder = std::make_unique<FakeDecoder> (script);
        return kS_OK;
    }

private:
    std::shared_ptr<FakeCodecScript> script;
};
} // namespace

std::unique_ptr<AacTransforms> makeFakeAacTransforms (std::shared_ptr<FakeCodecScript> script)
{
    return std::make_unique<FakeAacTransforms> (std::move (script));
}

// Every call of the returned factory makes new transforms on the same script, so a test sees what
// each one recorded.
AacTransformsFactory fakeAacFactory (std::shared_ptr<FakeCodecScript> script)
{
    return [script] { return makeFakeAacTransforms (script); };
}
