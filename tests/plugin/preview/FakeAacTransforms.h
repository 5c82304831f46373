#pragma once

#include "platform/AacTransform.h"
#include "plugin/preview/StreamingPreview.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

// A gate the test opens; a fake codec step can wait at it.
class TestLatch
{
public:
    void open()
    {
        std::lock_guard lock (mutex);
        isOpen = true;
        changed.notify_all();
    }

    void wait()
    {
        std::unique_lock lock (mutex);
        waiting = true;
        changed.notify_all();
        changed.wait (lock, [this] { return isOpen; });
    }

    void waitUntilSomeoneWaits()
    {
        std::unique_lock lock (mutex);
        changed.wait (lock, [this] { return waiting; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool isOpen = false;
    bool waiting = false;
};

// What the fake codec environment does, shared between the test and the
// worker thread. The fake encoder hands its 16-bit input on unchanged as the
// "packet", `delayFrames` later; the fake decoder turns it back into samples.
struct FakeCodecScript
{
    int32_t joinResult = platform::kS_OK;
    int32_t startupResult = platform::kS_OK;
    int32_t createEncoderResult = platform::kS_OK;
    int32_t createDecoderResult = platform::kS_OK;

    int delayFrames = 0;
    bool silent = false;        // the decoder outputs zeros
    float decoderGain = 1.0f;   // the decoder scales its output
    std::atomic<int> outputRepeat { 1 }; // the decoder outputs every frame this many times
    bool offerFloat = true;     // the decoder offers 32-bit float output
    bool offerPcm16 = true;     // the decoder offers 16-bit output
    uint32_t offeredRate = 48000;
    bool encoderProvidesNoPackets = false;

    // Encoder input calls from this count on (0-based, across all encoders)
    // answer `inputFailure`; -1 never.
    std::atomic<int> failInputFrom { -1 };
    std::atomic<int32_t> inputFailure { platform::kE_FAIL };
    int notAcceptingOnce = -1;      // this input call answers kMF_E_NOTACCEPTING once
    int endlessOutputFrom = -1;     // from this input call on, the encoder never runs dry
    bool streamChangeOnEncoder = false;
    int streamChangeOnDecoderAt = -1; // the decoder reports a format change at this output call

    TestLatch* gate = nullptr; // encoder input calls from `gateFrom` on wait here
    int gateFrom = 0;
    // Each encoder input call keeps the worker busy this long: a slow codec,
    // or one on a machine whose other work takes the cores.
    std::chrono::milliseconds workPerInput { 0 };
    // This encoder input call (0-based) keeps the worker on the CPU until the
    // machine has kept it waiting for a CPU this long since the call began
    // (for 20 s at most).
    int keptWaitingInput = -1;
    std::chrono::milliseconds keptWaitingFor { 0 };
    // Runs on the worker thread as it starts, before its codec is made.
    std::function<void()> onWorkerThread;

    std::atomic<int> encodersCreated { 0 };
    std::atomic<int> encoderInputs { 0 };
    std::atomic<int> decoderOutputCalls { 0 };
    std::atomic<int> notAcceptingAnswered { 0 };
    std::atomic<int> outputTypesSet { 0 };
    std::atomic<bool> joined { false };
    std::atomic<bool> left { false };
    std::atomic<bool> started { false };
    std::atomic<bool> stopped { false };
    std::vector<int16_t> lastEncoderInput; // only read after the worker is gone
};

std::unique_ptr<platform::AacTransforms> makeFakeAacTransforms (std::shared_ptr<FakeCodecScript> script);
AacTransformsFactory fakeAacFactory (std::shared_ptr<FakeCodecScript> script);
