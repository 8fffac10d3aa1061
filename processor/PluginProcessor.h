#pragma once

#include "processor/AnalysisValues.h"
#include "processor/BandPassFilter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class CorvaliskAudioProcessor : public juce::AudioProcessor
{
public:
    CorvaliskAudioProcessor();
    ~CorvaliskAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static float smoothingCoefficient (float timeMs, double sampleRate);
    float computeTargetGainReductionDb (float envelopeLevelDb) const;
    AnalysisValues getAnalysisValues() const;

    juce::AudioProcessorValueTreeState apvts;

private:
    friend struct CorvaliskProcessorProbe; // lets tests step through the smoothers

    struct BlockPeaks
    {
        float grDb = 0.0f;
        float detectorDb = -120.0f;
    };

    /** Per-sample intermediates of one chunk, so that the transcendental functions run in
        loops of their own, beside the short recursive state updates. */
    struct ChunkScratch
    {
        static constexpr int size = 256;
        std::array<float, size> coefficientG {}, coefficientR2 {}, coefficientH {};
        std::array<float, size> bandLeft {}, bandRight {};
        std::array<float, size> levelDb {};
        std::array<float, size> levelChangeDb {}, envelopeRelease {};
        std::array<float, size> wetGain {};
        std::array<float, size> drive {}, driveNormaliser {}, shaped {};
    };

    void resetSignalPath();
    void processChunk (float* left, float* right, int numSamples, float mix, BlockPeaks& peaks);
    void runBandPass (const float* left, const float* right, int numSamples);
    float limitCutoff (float hz) const noexcept;
    void computeCoefficientRamp (int numSamples);
    void measureDetectorLevels (bool stereo, int numSamples, BlockPeaks& peaks);
    void runDynamics (bool stereo, int numSamples, BlockPeaks& peaks);
    void runSaturation (bool stereo, int numSamples);
    void publish (const BlockPeaks& peaks);
    bool signalPathStateIsFinite() const;

    std::array<corvalisk::BandPassFilter, 2> bandPassFilters;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> frequencySmoothed;
    juce::SmoothedValue<float> qSmoothed;
    juce::SmoothedValue<float> saturationSmoothed;

    float envelopeStateDb = -120.0f;
    float averageStateDb = -60.0f;
    float previousDetectorDb = -120.0f;
    float gainReductionStateDb = 0.0f;

    std::atomic<float> grDb { 0.0f };
    std::atomic<float> detectorDb { -120.0f };
    std::atomic<float> envelopeDb { -120.0f };
    std::atomic<float> averageDb { -120.0f };
    std::atomic<float> thresholdDb { -24.0f };
    std::atomic<float> targetGrDb { 0.0f };
    std::atomic<float> makeupDb { 0.0f };
    std::atomic<float> wetGainDb { 0.0f };
    std::atomic<float> satDrive { 0.0f };

    float thresholdStateDb = -24.0f;
    float makeupStateDb = 0.0f;

    double currentSampleRate = 44100.0;

    // Derived from the sample rate and settings, so a block recomputes them only on change.
    float cutoffCeilingHz = 20000.0f;
    float averageCoefficient = 0.0f;
    float thresholdCoefficient = 0.0f;
    float gainReductionAttackCoefficient = 0.0f;
    float makeupCoefficient = 0.0f;
    corvalisk::BandPassCoefficients steadyCoefficients;
    float steadyCutoffHz = -1.0f, steadyResonance = -1.0f;
    float steadyAmount = -1.0f, steadyDrive = 1.0f, steadyDriveNormaliser = 1.0f;
    float lastTargetGrDb = 0.0f, lastWetGain = 1.0f, lastDrive = 0.0f;
    ChunkScratch scratch;

    std::atomic<float>* frequencyParam = nullptr;
    std::atomic<float>* qParam = nullptr;
    std::atomic<float>* parallelAmountParam = nullptr;
    std::atomic<float>* saturationParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaliskAudioProcessor)
};
