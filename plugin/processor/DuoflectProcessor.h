#pragma once

#include "helper/meter/MomentaryRingStage.h"
#include "helper/meter/ReferenceMeter.h"
#include "helper/meter/StereoFieldAnalyser.h"
#include "plugin/preview/PreviewControls.h"
#include "plugin/preview/StreamingPreview.h"
#include "plugin/processor/AbSwitch.h"
#include "plugin/processor/BypassDelay.h"
#include "plugin/processor/EqualPowerCrossfade.h"
#include "plugin/processor/HelperLink.h"
#include "plugin/processor/LoopEngine.h"
#include "plugin/processor/PassThroughRing.h"
#include "plugin/processor/ProcessorEnvironment.h"
#include "plugin/processor/ProcessorSide.h"
#include "plugin/processor/ProcessorTick.h"
#include "plugin/processor/ReferenceLoad.h"
#include "shared/MomentaryHistory.h"
#include "shared/ReferenceMeterSection.h"
#include "shared/StereoFieldSection.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// The audio processor the host runs: A/B switch with gains, A metering, the
// codec preview of A, B read from the audio ring with a 25 ms equal-power
// crossfade, the link to the audio helper and the saved state. An A/B switch
// starts or pauses the music app that plays the reference; the tick, the
// switch, the reference-load confirmation and the loop live in their own classes.
//
// Threads: [audio] the host's processing calls; [message] the message thread,
// the tick and the page's natives included; [any] whichever thread calls.
// The host calls prepareToPlay and releaseResources while it does not process.
class DuoflectProcessor : public juce::AudioProcessor,
                          public juce::AudioProcessorValueTreeState::Listener,
                          public juce::AsyncUpdater,
                          public juce::Timer
{
    // First, so that everything below can hand it back its views when destroyed.
    std::shared_ptr<ProcessorEnvironment> environment;

public:
    static constexpr int timerPeriodMs = 200;
    static constexpr juce::int64 bGraceMs = 700;
    static constexpr juce::int64 bypassedStampGraceMs = 900;

    explicit DuoflectProcessor (std::shared_ptr<ProcessorEnvironment> environment);
    ~DuoflectProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    const juce::String getName() const override { return "Duo Flect"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;
    void timerCallback() override;

    // [message] from here on, unless tagged otherwise.
    // Selects B without starting the music app (a reference is being loaded).
    void switchToB();
    void beginReferenceLoad (const juce::String& title, const juce::String& service);
    bool isReferenceLoadPending() const { return referenceLoad.isPending(); }
    // Every seek the page sends passes through here; seek to the result.
    double adjustWholeTrackSeek (double seconds) { return loopEngine.adjustWholeTrackSeek (seconds); }
    bool isExternalPlayerPlaying() const { return tick.isExternalPlayerPlaying(); }

    void setPreviewControlValue (const juce::String& name, float value);
    // A page request to set a control by name: the status after the change,
    // or an object whose "message" says why nothing changed. Message thread.
    juce::var setPreviewControl (const juce::String& name, const juce::var& value);
    juce::var getPreviewStatus() const;

    // [any] A's display meter is the audio thread's: a reset asked for here
    // is carried out before its next block. The spectrum reset restarts the
    // loudness as well.
    void requestALoudnessReset();
    void requestASpectrumReset();

    // [any] Root properties of the state tree, safe against a host saving or
    // restoring the state on another thread.
    juce::var getStateProperty (const juce::Identifier& name, const juce::var& defaultValue) const;
    void setStateProperty (const juce::Identifier& name, const juce::var& value);

    platform::Platform& platform() { return environment->platform(); }

    // [any]
    bool isBSelected() const { return streamActiveValue->load() > 0.5f; }
    ProcessorEnvironment& getEnvironment() const { return *environment; }

    // Raw values [any] (atomics); the tree through get/setStateProperty or
    // under their lock, since a host may save or restore it on its own thread.
    juce::AudioProcessorValueTreeState parameters;

    // A's momentary history, laid out and published like the section's ring:
    // written [audio], read [message] through the ring's publish protocol.
    std::array<shared::MomentaryHistoryEntry, shared::momentaryHistorySlots> aHistoryEntries {};
    uint64_t aHistoryWriteIndex = 0;
    uint64_t aHistoryResetMarker = 1;
    shared::MomentaryHistory aHistory { aHistoryEntries.data(), &aHistoryWriteIndex, &aHistoryResetMarker };
    meter::MomentaryRingStage aHistoryStage;
    int aHistoryKey = -1; // [audio]

    meter::ReferenceMeter aMeasurementMeter; // [audio]
    // Measured fields written [audio] atomically; reset counter, running and
    // target written [message] by the loudness-centre native.
    shared::MeasurementBlock aMeasurement;
    std::atomic<bool> hostPlaying { false }; // written [audio], read [message]
    // Written [audio]; its values read [message] without synchronisation.
    meter::ReferenceMeter aDisplayMeter;
    // A's stereo field: the analyser [audio] and the picture it publishes
    // [audio], read [message] in the section's layout; the stereo-field
    // native bumps its request counter [message].
    meter::StereoFieldAnalyser aStereoFieldAnalyser;
    shared::StereoFieldSection aStereoField {};
    // Blocks [audio]; its status read [message].
    StreamingPreview streamingPreview;
    std::atomic<bool> previewActive { false }; // written [message], read [audio]
    // [message]; its audio-thread view only clears `referenceActive` [audio].
    HelperLink helperLink;
    // `read` [audio]; everything else [message].
    PassThroughRing passThroughRing;
    std::atomic<bool> referenceKeptOnA { false }; // written [message], read [audio]
    std::atomic<bool> bypassedBlockSeen { false }; // written [audio], read [message]
    std::atomic<bool> justPrepared { false }; // set [audio], cleared [message]
    std::atomic<juce::int64> lastBlockStampMs { 0 }; // written [audio], read [message]
    // Cleared [message] on destruction; posted answers read it [message].
    std::shared_ptr<std::atomic<bool>> aliveToken = std::make_shared<std::atomic<bool>> (true);
    // [message]; the host's save and restore [any] read and write it too.
    PreviewControls previewControls;
    std::atomic<int> previewPresetIndex { 6 }; // written [message], read [audio]
    std::atomic<double> previewSampleRate { 0.0 }; // written by prepareToPlay, read [any]
    // The page's search window, kept while the host keeps this instance. [message]
    juce::String searchWindowState;

private:
    friend class ProcessorTick;

    // The processor as the tick's helpers see it.
    class Side : public ProcessorSide
    {
    public:
        explicit Side (DuoflectProcessor& p) : processor (p) {}
        bool isBSelected() const override { return processor.isBSelected(); }
        bool isBypassedByHost() const override
        {
            return processor.bypassedBlockSeen.load() || processor.isHostBypassedUnderAudioUnit();
        }
        juce::var getStateProperty (const juce::Identifier& name, const juce::var& defaultValue) const override
        {
            return processor.getStateProperty (name, defaultValue);
        }
        void selectANotifyingHost() override
        {
            if (auto* streamActive = processor.parameters.getParameter ("streamActive"))
                streamActive->setValueNotifyingHost (0.0f);
        }
        void requestSwitchUpdate() override { processor.triggerAsyncUpdate(); }

    private:
        DuoflectProcessor& processor;
    };

    bool isHostBypassedUnderAudioUnit() const;
    void readPlayHead();
    void meterA (const juce::AudioBuffer<float>& buffer, juce::int64 now);
    void takeADisplayResets();
    void runPreview (juce::AudioBuffer<float>& buffer);
    void recordAHistory (const juce::AudioBuffer<float>& buffer);
    void applyAGain (juce::AudioBuffer<float>& buffer);
    void releaseReferenceOnA();
    void mixB (juce::AudioBuffer<float>& buffer, juce::int64 now);
    void updateLatency (bool active, double sampleRate);
    void updatePreviewState();

    static void initialiseMeasurementBlock (shared::MeasurementBlock& block);

    enum ADisplayReset
    {
        loudnessReset = 1,
        spectrumReset = 2
    };
    std::atomic<int> pendingADisplayResets { 0 };

    juce::CriticalSection statePropertyLock;
    std::vector<float> bScratchLeft, bScratchRight;
    EqualPowerCrossfade crossfade;
    juce::int64 lastBSelectedMs = 0;
    juce::int64 keepReadingUntilMs = 0;
    std::unique_ptr<juce::AudioParameterBool> hostBypassParameter;
    bool wasPlaying = false;
    double lastPlayheadSeconds = 0.0;
    std::atomic<int> reportedLatency { 0 };
    BypassDelay bypassDelay;
    std::atomic<float>* streamActiveValue = nullptr;
    std::atomic<float>* gainDbValue = nullptr;
    std::atomic<float>* gainBDbValue = nullptr;

    // Last, so that they come after everything they use.
    Side side { *this };
    LoopEngine loopEngine { *environment, side, aliveToken };
    ReferenceLoad referenceLoad { *environment, side, referenceKeptOnA, aliveToken };
    AbSwitch abSwitch { *environment, side, passThroughRing, loopEngine, referenceKeptOnA, aliveToken };
    ProcessorTick tick { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DuoflectProcessor)
};
