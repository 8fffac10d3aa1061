/*
 * Runs a mono or stereo effect between the host and the signal path. The parameters live in apvts;
 * each block reads their raw values through pointers the constructor has cached, has signalPath
 * work on the host's buffer in place, and publishes the readings it returns, which
 * getAnalysisValues copies out for other threads. Both directions go through relaxed atomics, so
 * the audio thread takes no lock for them. prepareToPlay has to come before the first
 * processBlock. States are saved as the parameter tree with the current preset added, and loaded
 * through readParameterState.
 */
#include "plugin/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "plugin/ParameterState.h"

namespace
{
/** A parameter's raw value; its default where there is none. The cells can be written directly:
    the signal path takes whatever they hold within the parameter's range. */
float readParameter (const std::atomic<float>* parameter, const corvalisk::ParameterSpec& spec) noexcept
{
    return parameter != nullptr ? parameter->load (std::memory_order_relaxed) : spec.defaultValue;
}
} // namespace

CorvaliskAudioProcessor::CorvaliskAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, nullptr, "Parameters", createParameterLayout())
{
    // Looked up by id once, so that a block needs no search by name. The cells belong to apvts and
    // last as long as it does.
    frequencyParam = apvts.getRawParameterValue (corvalisk::frequencyParameter.id);
    qParam = apvts.getRawParameterValue (corvalisk::qParameter.id);
    parallelAmountParam = apvts.getRawParameterValue (corvalisk::parallelAmountParameter.id);
    saturationParam = apvts.getRawParameterValue (corvalisk::saturationParameter.id);
    publish ({}); // the initial readings, until the first block
}

CorvaliskAudioProcessor::~CorvaliskAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout CorvaliskAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& spec : corvalisk::parameterTable)
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { spec.id, 1 }, spec.name,
            juce::NormalisableRange<float> { spec.minimum, spec.maximum, spec.interval, spec.skew }, spec.defaultValue,
            juce::AudioParameterFloatAttributes().withLabel (spec.unit)));
    return layout;
}

const juce::String CorvaliskAudioProcessor::getName() const
{
    return "CORVALISK";
}
double CorvaliskAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool CorvaliskAudioProcessor::acceptsMidi() const
{
    return false;
}
bool CorvaliskAudioProcessor::producesMidi() const
{
    return false;
}
bool CorvaliskAudioProcessor::isMidiEffect() const
{
    return false;
}
bool CorvaliskAudioProcessor::hasEditor() const
{
    return true;
}

juce::AudioProcessorEditor* CorvaliskAudioProcessor::createEditor()
{
    return new CorvaliskAudioProcessorEditor (*this);
}

int CorvaliskAudioProcessor::getNumPrograms()
{
    return 1;
}
int CorvaliskAudioProcessor::getCurrentProgram()
{
    return 0;
}
void CorvaliskAudioProcessor::setCurrentProgram (int) {}
void CorvaliskAudioProcessor::changeProgramName (int, const juce::String&) {}

// VST3 hosts list the single program as a preset and validators reject an unnamed one.
const juce::String CorvaliskAudioProcessor::getProgramName (int index)
{
    return index == 0 ? "Default" : "";
}

bool CorvaliskAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    // Mono to stereo and the reverse are refused: the signal path works in place, on as many
    // channels out as in.
    if (input != output)
        return false;

    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

void CorvaliskAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A copy, so what is written into it below leaves the live tree as it is.
    auto state = apvts.copyState();
    // The values the signal path runs with. A host's value can be set without the framework's
    // listeners (the LV2 plug-in's audio thread does so), which alone bring values into the tree.
    for (const auto& spec : corvalisk::parameterTable)
        if (auto parameter = state.getChildWithProperty ("id", spec.id); parameter.isValid())
            parameter.setProperty ("value", apvts.getRawParameterValue (spec.id)->load(), nullptr);
    currentPreset.writeTo (state);
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void CorvaliskAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A negative size is read as no data. Where the chunk is refused, neither the preset nor the
    // parameters change.
    if (auto tree = corvalisk::readParameterState (data, (size_t) juce::jmax (0, sizeInBytes), apvts.state.getType()))
    {
        currentPreset.readFrom (*tree);
        apvts.replaceState (*tree);
    }
}

corvalisk::AnalysisValues CorvaliskAudioProcessor::getAnalysisValues() const
{
    corvalisk::AnalysisValues values;
    // Each value is whole, but a copy taken while a block publishes can mix the rows of two
    // blocks.
    for (size_t row = 0; row < published.size(); ++row)
        values[row] = published[row].load (std::memory_order_relaxed);
    return values;
}

corvalisk::ParameterTargets CorvaliskAudioProcessor::readParameters() const noexcept
{
    // Filled by position: this order has to match the fields of ParameterTargets.
    return { readParameter (frequencyParam, corvalisk::frequencyParameter),
             readParameter (qParam, corvalisk::qParameter),
             readParameter (parallelAmountParam, corvalisk::parallelAmountParameter),
             readParameter (saturationParam, corvalisk::saturationParameter) };
}

void CorvaliskAudioProcessor::prepareToPlay (double sampleRate, int)
{
    // The current values go in with the sample rate; the readings then go back to the initial
    // ones, so that those of an earlier run do not linger until the first block.
    signalPath.prepare (sampleRate, readParameters());
    publish ({});
}

void CorvaliskAudioProcessor::releaseResources() {}

void CorvaliskAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    // Output channels without an input can hold leftovers and are silenced. The layouts accepted
    // above have none of these; the smaller count keeps the loop inside the buffer.
    for (auto channel = getTotalNumInputChannels(); channel < juce::jmin (getTotalNumOutputChannels(), numChannels);
         ++channel)
        buffer.clear (channel, 0, numSamples);

    // Without a channel there is no pointer to take below. The readings of the last block stay up.
    if (numSamples == 0 || numChannels == 0)
        return;

    auto* left = buffer.getWritePointer (0);
    // Mono is passed on as a null right channel.
    auto* right = getTotalNumOutputChannels() > 1 && numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
    publish (signalPath.process (left, right, numSamples, readParameters()));
}

void CorvaliskAudioProcessor::publish (const corvalisk::AnalysisValues& values) noexcept
{
    for (size_t row = 0; row < published.size(); ++row)
        published[row].store (values[row], std::memory_order_relaxed);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CorvaliskAudioProcessor();
}
