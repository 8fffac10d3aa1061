#include "tools/host/PluginHost.h"

#include "plugin/PluginIdentity.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SavedStates.h"
#include "tools/files/Failure.h"
#include "tools/files/StateFile.h"
#include "tools/presets/PresetFiles.h"

namespace corvalisk::render
{
namespace
{
/** The path JUCE's VST3 host opens: on Windows, JUCE 7 loads the module file, not the bundle. */
juce::String vst3ModulePath (const juce::File& bundle)
{
#if JUCE_WINDOWS
    if (bundle.isDirectory())
        return bundle.getChildFile ("Contents")
            .getChildFile ("x86_64-win")
            .getChildFile (bundle.getFileName())
            .getFullPathName();
#endif
    return bundle.getFullPathName();
}

/** The identifier JUCE's VST3 host gives a class: a hash of its class ID's four words. */
int hostIdentifierFor (const std::array<uint32_t, 4>& classId)
{
    uint32_t value = 0;
    for (const auto word : classId)
        value = value * 31 + word;
    return (int) value;
}

constexpr float appliedTolerance = 1.0e-6f;

/** The state as JUCE's VST3 host expects it back: the component state in base64 in XML. */
juce::MemoryBlock hostStateAround (const juce::MemoryBlock& chunk)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")
        ->addTextElement (componentStateAround (chunk, CORVALISK_VERSION_CODE).toBase64Encoding());
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (state, data);
    return data;
}
} // namespace

juce::PluginDescription describeVst3 (const UserPath& bundle)
{
    if (! bundle.file.exists())
        throw Failure { "plug-in " + bundle.text + " does not exist" };

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, vst3ModulePath (bundle.file));
    if (types.isEmpty())
        throw Failure { "no VST3 plug-in could be loaded from " + bundle.text };

    const auto& found = *types[0];
    if (found.uniqueId != hostIdentifierFor (identity::componentClassId))
        throw Failure { bundle.text + " holds \"" + found.name + "\" by " + found.manufacturerName +
                        ", not Corvalisk: --plugin renders only Corvalisk's own bundles" };
    return found;
}

LoadedProcessor loadProcessor (const UserPath& plugin, double sampleRate, int blockSize)
{
    if (! plugin.isGiven())
    {
        auto builtIn = std::make_unique<CorvaliskAudioProcessor>();
        auto* raw = builtIn.get();
        return { std::move (builtIn), raw };
    }

    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (describeVst3 (plugin), sampleRate, blockSize, error);
    if (instance == nullptr)
        throw Failure { "cannot load " + plugin.text + ": " + error };
    return { std::move (instance), nullptr };
}

std::optional<juce::MemoryBlock> startingState (const UserPath& stateFile, const juce::String& factoryPreset,
                                                const UserPath& presetFile)
{
    if (stateFile.isGiven())
        return readStateFile (stateFile);
    if (presetFile.isGiven())
        return readStateFile (presetFile);
    if (const auto* factory = presets::findFactoryPreset (factoryPreset))
        return presets::stateChunkFor (*factory);
    return std::nullopt;
}

void applyState (const LoadedProcessor& loaded, const juce::MemoryBlock& chunk)
{
    // Read once by the built-in processor, which also writes the chunk out again as its own.
    CorvaliskAudioProcessor reference;
    reference.setStateInformation (chunk.getData(), (int) chunk.getSize());
    juce::MemoryBlock canonical;
    reference.getStateInformation (canonical);

    if (loaded.builtIn != nullptr)
        loaded.builtIn->setStateInformation (canonical.getData(), (int) canonical.getSize());
    else
    {
        const auto hostState = hostStateAround (canonical);
        loaded.processor->setStateInformation (hostState.getData(), (int) hostState.getSize());
    }

    const auto& expected = reference.getParameters();
    const auto& actual = loaded.processor->getParameters();
    for (int i = 0; i < expected.size(); ++i)
        if (i >= actual.size() || std::abs (actual[i]->getValue() - expected[i]->getValue()) > appliedTolerance)
            throw Failure { "the saved state did not take: " + expected[i]->getName (100) + " stayed at " +
                            (i < actual.size() ? actual[i]->getCurrentValueAsText() : juce::String ("nothing")) };
}

juce::MemoryBlock savedState (const LoadedProcessor& loaded)
{
    juce::MemoryBlock state;
    loaded.processor->getStateInformation (state);
    return loaded.builtIn != nullptr ? state : stateChunkIn (state.getData(), state.getSize());
}

void applyParameterValues (juce::AudioProcessor& processor, const std::map<juce::String, float>& values)
{
    CorvaliskAudioProcessor reference; // the parameters' order and ranges
    const auto& parameters = processor.getParameters();
    for (const auto& [id, value] : values)
    {
        const auto* parameter = reference.apvts.getParameter (id);
        const auto index = parameter->getParameterIndex();
        if (index >= parameters.size())
            throw Failure { "the plug-in has no parameter " + parameter->getName (100) };
        parameters[index]->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
}

void prepare (juce::AudioProcessor& processor, int channels, double sampleRate, int blockSize)
{
    processor.releaseResources(); // a VST3 plug-in takes a new layout only while inactive
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor.setBusesLayout (layout))
        throw Failure { "the plug-in does not accept " + set.getDescription().toLowerCase() + " audio" };
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

} // namespace corvalisk::render
