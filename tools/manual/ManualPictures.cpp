// corvalisk-manual-pictures: the manual's pictures, drawn by the product's own code when it is
// built, so that they show what that build does.
//
//   corvalisk-manual-pictures DIR
//
// editor.png        the editor after the demonstration, a numbered callout at each analysis bar
// preset-NAME.png   for each factory preset, the demonstration's level in and out and the gain
//                   reduction over time (NAME in lower case, words joined by hyphens)

#include "editor/PluginEditor.h"
#include "engine/Design.h"
#include "plugin/PluginProcessor.h"
#include "presets/FactoryPresets.h"
#include "tools/host/MessageLoop.h"
#include "tools/rendering/DemoSignal.h"
#include "tools/rendering/Plot.h"
#include "writer/PendingFile.h"

#include <iostream>

using namespace corvalisk;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void setParameter (CorvaliskAudioProcessor& processor, const ParameterSpec& spec, float value)
{
    auto* parameter = processor.apvts.getParameter (spec.id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Runs the demonstration through the processor block by block, as a host would; gives each
    block's levels and what the processor published after it. */
render::LevelHistory runDemonstration (CorvaliskAudioProcessor& processor)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    auto audio = render::makeDemoSignal (sampleRate, 8.0);
    render::LevelHistory history;
    juce::MidiBuffer midi;
    auto decibels = [] (float gain) { return juce::Decibels::gainToDecibels (gain, design::levelFloorDb); };
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const auto n = juce::jmin (blockSize, audio.getNumSamples() - start);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, n);
        render::BlockRecord record;
        record.timeSeconds = start / sampleRate;
        record.inputPeakDb = decibels (block.getMagnitude (0, n));
        record.inputRmsDb = decibels (juce::jmax (block.getRMSLevel (0, 0, n), block.getRMSLevel (1, 0, n)));
        processor.processBlock (block, midi);
        record.outputPeakDb = decibels (block.getMagnitude (0, n));
        record.outputRmsDb = decibels (juce::jmax (block.getRMSLevel (0, 0, n), block.getRMSLevel (1, 0, n)));
        record.analysis = processor.getAnalysisValues();
        history.add (record, n / sampleRate);
    }
    return history;
}

/** The editor as it stands, with a margin on the right where each analysis bar's number sits at
    the end of a leader from the bar. */
juce::Image editorWithCallouts (CorvaliskAudioProcessor& processor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    corvalisk::runMessagesFor (1500); // the readouts settle on their timer
    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const auto layout = static_cast<CorvaliskAudioProcessorEditor&> (*editor).getLayout();

    constexpr int margin = 44;
    juce::Image picture (juce::Image::RGB, snapshot.getWidth() + margin, snapshot.getHeight(), true);
    juce::Graphics g (picture);
    g.fillAll (juce::Colour (0xff0a0c0f));
    g.drawImageAt (snapshot, 0, 0);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    for (int i = 0; i < (int) layout.meters.size(); ++i)
    {
        const auto bar = layout.meters[(size_t) i].toFloat();
        const juce::Point<float> centre ((float) snapshot.getWidth() + margin / 2.0f, bar.getCentreY());
        g.setColour (juce::Colour (0xffe2b35a));
        g.drawLine (bar.getRight() + 3.0f, centre.y, centre.x - 9.0f, centre.y, 1.0f);
        g.fillEllipse (juce::Rectangle<float> (18.0f, 18.0f).withCentre (centre));
        g.setColour (juce::Colour (0xff0a0c0f));
        g.drawText (juce::String (i + 1), juce::Rectangle<float> (18.0f, 18.0f).withCentre (centre),
                    juce::Justification::centred);
    }
    return picture;
}

juce::String slug (const char* name)
{
    return juce::String (name).toLowerCase().replaceCharacter (' ', '-');
}

/** The picture as a PNG file that appears whole; throws FileError. */
void writePng (const juce::File& file, const juce::Image& image)
{
    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream (image, png))
        throw render::FileError ("cannot encode " + file.getFullPathName().toStdString());
    render::replaceWholeFile (file.getFullPathName().toStdString(),
                              { static_cast<const char*> (png.getData()), png.getDataSize() });
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    if (argc != 2)
    {
        std::cerr << "usage: corvalisk-manual-pictures DIR\n";
        return 2;
    }
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! folder.createDirectory())
    {
        std::cerr << "corvalisk-manual-pictures: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    try
    {
        CorvaliskAudioProcessor processor;
        runDemonstration (processor);
        writePng (folder.getChildFile ("editor.png"), editorWithCallouts (processor));

        for (const auto& preset : factoryPresets)
        {
            CorvaliskAudioProcessor presetProcessor;
            setParameter (presetProcessor, frequencyParameter, preset.frequencyHz);
            setParameter (presetProcessor, qParameter, preset.q);
            setParameter (presetProcessor, parallelAmountParameter, preset.parallelPercent);
            setParameter (presetProcessor, saturationParameter, preset.saturationPercent);
            const auto history = runDemonstration (presetProcessor);
            writePng (folder.getChildFile ("preset-" + slug (preset.name) + ".png"),
                      render::drawLevelPlot (history.records(), 900, 300));
        }
    }
    catch (const render::FileError& error)
    {
        std::cerr << "corvalisk-manual-pictures: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
