// Loads the built CORVALISK.vst3 through JUCE's VST3 hosting code, as a DAW would.

#include "tests/TestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

using namespace corvalisk::test;

namespace
{
class Vst3Host : public testing::Test
{
protected:
    void SetUp() override
    {
        format.findAllTypesForFile (types, juce::File (CORVALISK_VST3_BUNDLE).getFullPathName());
        ASSERT_EQ (types.size(), 1) << "no plug-in found in " << CORVALISK_VST3_BUNDLE;
    }

    std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    static juce::AudioBuffer<float> sine (int channels, int numSamples)
    {
        juce::AudioBuffer<float> buffer (channels, numSamples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, 0.7f * std::sin (0.05f * (float) i * (float) (ch + 1)));
        return buffer;
    }

    static std::vector<float> parameterValues (juce::AudioPluginInstance& instance)
    {
        std::vector<float> values;
        for (auto* parameter : instance.getParameters())
            values.push_back (parameter->getValue());
        return values;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
};
} // namespace

TEST_F (Vst3Host, ReadsTheIdentity)
{
    const auto& d = *types[0];
    EXPECT_EQ (d.name, "CORVALISK");
    EXPECT_EQ (d.manufacturerName, "mondevolti");
    EXPECT_EQ (d.version, "0.1.0");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_TRUE (d.hasSharedContainer == false);
}

TEST_F (Vst3Host, ListsTheParametersThenBypass)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    juce::StringArray names;
    for (auto* parameter : instance->getParameters())
        names.add (parameter->getName (100));
    EXPECT_EQ (names, juce::StringArray ({ "Frequency", "Q", "Parallel Amount", "Saturation", "Bypass" }));
    EXPECT_EQ (instance->getParameters()[0]->getCurrentValueAsText(), "1200.0002441");
    EXPECT_EQ (instance->getParameters()[0]->getLabel(), "Hz");
}

TEST_F (Vst3Host, NegotiatesOnlyMonoAndStereo)
{
    using Set = juce::AudioChannelSet;
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    const std::tuple<Set, Set, bool> cases[] = {
        { Set::mono(), Set::mono(), true },          { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },       { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };
    for (const auto& [input, output, accepted] : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (input);
        layout.outputBuses.add (output);
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), accepted)
            << input.getDescription() << " -> " << output.getDescription();
    }
}

// The bundle computes exactly what the processor computes when linked in directly.
TEST_F (Vst3Host, ProcessesLikeTheLinkedProcessor)
{
    for (const auto channels : { 2, 1 })
    {
        auto instance = load();
        ASSERT_NE (instance, nullptr);
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (instance->setBusesLayout (layout));
        instance->prepareToPlay (48000.0, 512);

        CorvaliskAudioProcessor linked;
        prepare (linked, 48000.0, channels);

        juce::MidiBuffer midi;
        for (int block = 0; block < 200; ++block)
        {
            auto hosted = sine (channels, 512), direct = sine (channels, 512);
            instance->processBlock (hosted, midi);
            linked.processBlock (direct, midi);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (sameBits (hosted.getSample (ch, i), direct.getSample (ch, i)))
                        << channels << " channels, block " << block << ", sample " << i;
        }
        instance->releaseResources();
    }
}

TEST_F (Vst3Host, StateSurvivesTheHostRoundTrip)
{
    auto source = load();
    ASSERT_NE (source, nullptr);
    const float settings[] = { 0.8f, 0.3f, 0.1f, 0.65f };
    for (int i = 0; i < 4; ++i)
        source->getParameters()[i]->setValueNotifyingHost (settings[i]);

    juce::MemoryBlock state;
    source->getStateInformation (state);
    EXPECT_GT (state.getSize(), 160u); // the bank header goes in front of our chunk

    auto restored = load();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    // Compared as the plug-in's own texts: the host's copy of a value is not snapped to Q's grid.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (restored->getParameters()[i]->getCurrentValueAsText(),
                   source->getParameters()[i]->getCurrentValueAsText()) << i;
}

TEST_F (Vst3Host, GarbageStateLeavesTheParametersAlone)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->getParameters()[1]->setValueNotifyingHost (0.42f);
    const auto before = parameterValues (*instance);

    juce::Random random (3);
    for (const auto size : { 0, 1, 7, 8, 9, 64, 159, 160, 161, 4096 })
    {
        juce::MemoryBlock garbage ((size_t) size);
        for (size_t i = 0; i < garbage.getSize(); ++i)
            garbage[i] = (char) random.nextInt (256);
        instance->setStateInformation (garbage.getData(), size);
        EXPECT_EQ (parameterValues (*instance), before) << size << " bytes";
    }
}
