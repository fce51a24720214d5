#pragma once

#include "engine/EngineGroup.h"
#include "processor/AnalysisFeed.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace darv
{

// The audio processor that the VST3 wrapper hosts. It owns everything that
// lives as long as the plug-in instance: the parameter tree, the engines, the
// analysis slots, the preset library, the edit history, the current preset's
// folder and name and the editor size saved with the project.
//
// Message thread: construction, preparation, the latency update, the state
// calls, the preset operations and destruction. Audio thread: processBlock.
class DarvProcessor : public juce::AudioProcessor,
                      private juce::AsyncUpdater,
                      private juce::AudioProcessorParameter::Listener
{
  public:
    DarvProcessor();
    ~DarvProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // Transform size of a quality index (0 "LOW LAT", 1 "NORMAL", 2 "HIGH").
    static int transformSizeForQuality(int quality);

    // The "quality" raw value rounded and clamped to 0..2.
    int currentQualityIndex() const;

    // One raw (plain) value pointer per parameter, cached once so the audio
    // thread never looks a parameter up by ID.
    struct RawParams
    {
        struct Band
        {
            std::atomic<float>* type = nullptr;
            std::atomic<float>* freq = nullptr;
            std::atomic<float>* gain = nullptr;
            std::atomic<float>* q = nullptr;
        };

        std::atomic<float>* depth = nullptr;
        std::atomic<float>* sharpness = nullptr;
        std::atomic<float>* selectivity = nullptr;
        std::atomic<float>* focusLow = nullptr;
        std::atomic<float>* focusHigh = nullptr;
        std::atomic<float>* mix = nullptr;
        std::atomic<float>* delta = nullptr;
        std::atomic<float>* bypass = nullptr;
        std::atomic<float>* attack = nullptr;
        std::atomic<float>* release = nullptr;
        std::atomic<float>* mode = nullptr;
        std::atomic<float>* stereo = nullptr;
        std::atomic<float>* quality = nullptr;
        std::atomic<float>* trim = nullptr;
        Band bands[5];
    };

    // The plain default of every parameter, taken in place of a raw value
    // that is not finite so that no NaN or infinity reaches the engine.
    struct RawDefaults
    {
        struct Band
        {
            float type = 0.0f, freq = 0.0f, gain = 0.0f, q = 0.0f;
        };

        float depth = 0.0f, sharpness = 0.0f, selectivity = 0.0f, focusLow = 0.0f, focusHigh = 0.0f, mix = 0.0f,
              delta = 0.0f, bypass = 0.0f, attack = 0.0f, release = 0.0f, mode = 0.0f, stereo = 0.0f, quality = 0.0f,
              trim = 0.0f;
        Band bands[5];
    };

    // The per-block snapshot of all parameters, taken from their raw values.
    EngineParams makeEngineParams(bool bypassed) const;

    // Analysis hand-over (audio thread to editor). publishAnalysis is the
    // channel engines' frame callback; readAnalysis copies the newest frame
    // of the heard engine's channel into arrays of at least 2049 floats and
    // returns false when the slot is empty or stayed busy.
    static void publishAnalysis(const AnalysisFrame& frame, void* context);
    bool readAnalysis(int channel, float* spectrumDb, float* gainDb, int& numBins, float& frameSampleRate,
                      float& windowGainDb) const;

    juce::AudioProcessorValueTreeState apvts;

    EngineGroup engines[3];
    AnalysisTapSlot taps[3][2];
    TapContext tapContexts[6];

    std::atomic<int> activeEngineIndex{1};
    std::atomic<int> editorsOpen{0};
    std::atomic<double> sampleRate{48000.0};
    std::atomic<int> latencySamples{2048};
    int tapDecimation[3] = {3, 3, 3};
    bool prepared = false;
    int numChannels = 2;
    int fadeState = 0;
    int currentEngine = 1;
    int targetEngine = 1;
    int warmupRemaining = 0;
    int fadePos = 0;
    int fadeLength = 2048;
    float scratchLeft[1024] = {};
    float scratchRight[1024] = {};
    RawParams rawParams;
    RawDefaults rawDefaults;
    std::atomic<int> editorWidth{1000};
    std::atomic<int> editorHeight{560};
    std::atomic<bool> editorSizeKnown{false};
    juce::String presetFolder;
    juce::String presetName;

  private:
    void handleAsyncUpdate() override;
    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int parameterIndex, bool gestureIsStarting) override;

    void processAudio(juce::AudioBuffer<float>& buffer, bool bypassed);
    void processChunk(float* left, float* right, int numSamples, const EngineParams& params);
    void clearTapCallbacks();

    juce::AudioProcessorParameter* qualityParameter = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DarvProcessor)
};

} // namespace darv
