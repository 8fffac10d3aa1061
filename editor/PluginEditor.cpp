#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"

CorvaliskAudioProcessorEditor::CorvaliskAudioProcessorEditor (CorvaliskAudioProcessor& p)
    : AudioProcessorEditor (&p), processorRef (p)
{
    setOpaque (true);
    setSize (760, 600);
}

void CorvaliskAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0a0c0f));
}
