#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class CorvaliskAudioProcessor;

class CorvaliskAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit CorvaliskAudioProcessorEditor (CorvaliskAudioProcessor&);

    void paint (juce::Graphics&) override;

private:
    CorvaliskAudioProcessor& processorRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaliskAudioProcessorEditor)
};
