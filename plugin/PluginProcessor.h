/*
 * Declares the processor that the framework's plug-in wrappers drive, along with the data its
 * threads share. The parameters sit in the public apvts and reach the audio code through raw
 * pointers to its atomic cells; the readings come back the other way in published. The order in
 * which the members are declared is also the order in which they are built.
 */
#pragma once

#include "engine/AnalysisValues.h"
#include "engine/SignalPath.h"
#include "plugin/CurrentPreset.h"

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

    // Static because it runs in the constructor's initialiser list, to build apvts.
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    corvalisk::AnalysisValues getAnalysisValues() const;

    // Has to stay above currentPreset, which is built from it and destroyed before it.
    juce::AudioProcessorValueTreeState apvts;

    /** The preset the parameters were last set from, which saved states carry. */
    corvalisk::CurrentPreset currentPreset { apvts };

private:
    corvalisk::ParameterTargets readParameters() const noexcept;
    void publish (const corvalisk::AnalysisValues& values) noexcept;

    corvalisk::SignalPath signalPath;

    // Given their first values in the constructor, before a reader can reach them.
    std::array<std::atomic<float>, corvalisk::analysisTable.size()> published; // in the table's order

    // These point into apvts, which owns the cells; for a null one, readParameter falls back on
    // the default.
    std::atomic<float>* frequencyParam = nullptr;
    std::atomic<float>* qParam = nullptr;
    std::atomic<float>* parallelAmountParam = nullptr;
    std::atomic<float>* saturationParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaliskAudioProcessor)
};
