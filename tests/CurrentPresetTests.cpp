// The preset an instance was set from: one gesture to choose, "modified" after an edit, and kept
// in saved states.

#include "engine/Parameters.h"
#include "tests/TestSupport.h"

using namespace corvalisk;
using namespace corvalisk::test;

namespace
{
/** What a plug-in wrapper hears from the processor: gestures and edits, in order. */
struct HostRecorder : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        events.push_back ("change " + juce::String (index));
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ("begin " + juce::String (index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ("end " + juce::String (index));
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<juce::String> events;
};

juce::MemoryBlock stateOf (CorvaliskAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

/** A saved state's XML as the plug-in writes it: the four settings, then what follows them. */
juce::String stateXml (const std::array<float, 4>& settings, const juce::String& following = {})
{
    juce::String xml = "<Parameters>";
    for (size_t i = 0; i < settings.size(); ++i)
        xml << "<PARAM id=\"" << parameterTable[i].id << "\" value=\"" << settings[i] << "\"/>";
    return xml + following + "</Parameters>";
}

/** The element naming the preset the settings came from. */
juce::String presetElement (const juce::String& name, const std::array<float, 4>& settings)
{
    juce::String xml = "<Preset name=\"" + name + "\"";
    for (size_t i = 0; i < settings.size(); ++i)
        xml << " " << parameterTable[i].id << "=\"" << settings[i] << "\"";
    return xml + "/>";
}

} // namespace

// All four parameters change inside one gesture, so that a host records (and undoes) one edit.
TEST (CurrentPreset, ChoosingIsOneGestureForAllFourParameters)
{
    CorvaliskAudioProcessor processor;
    HostRecorder host;
    processor.addListener (&host);
    const auto& preset = factoryPresets[3];
    processor.currentPreset.choose (preset);
    processor.removeListener (&host);

    const std::vector<juce::String> expected { "begin 0",  "begin 1",  "begin 2", "begin 3", "change 0", "change 1",
                                               "change 2", "change 3", "end 0",   "end 1",   "end 2",    "end 3" };
    EXPECT_EQ (host.events, expected);
    const auto settings = CurrentPreset::settingsOf (preset);
    for (size_t i = 0; i < settings.size(); ++i)
        EXPECT_FLOAT_EQ (parameterValue (processor, parameterTable[i].id), settings[i]) << parameterTable[i].id;
}

TEST (CurrentPreset, NameAndModifiedFollowTheParameters)
{
    CorvaliskAudioProcessor processor;
    auto& current = processor.currentPreset;
    EXPECT_EQ (current.getName(), "Default");
    EXPECT_FALSE (current.isModified());
    EXPECT_EQ (current.getFactoryPreset(), nullptr);
    setParameter (processor, "q", 3.0f);
    EXPECT_TRUE (current.isModified());

    current.choose (factoryPresets[6]);
    EXPECT_EQ (current.getName(), factoryPresets[6].name);
    EXPECT_EQ (current.getFactoryPreset(), &factoryPresets[6]);
    EXPECT_FALSE (current.isModified());
    setParameter (processor, "saturation", 12.0f);
    EXPECT_TRUE (current.isModified());
    setParameter (processor, "saturation", factoryPresets[6].saturationPercent); // back where it was
    EXPECT_FALSE (current.isModified());

    // A host's round trip through a normalised value is not an edit.
    auto* frequency = processor.apvts.getParameter ("frequency");
    frequency->setValueNotifyingHost ((float) (double) frequency->getValue() + 1.0e-7f);
    EXPECT_FALSE (current.isModified());
}

// A session saved with a modified preset opens with it, modified; one saved with none, or by an
// older version, shows the factory preset its settings are, or the defaults.
TEST (CurrentPreset, SavedStatesCarryIt)
{
    CorvaliskAudioProcessor saved;
    saved.currentPreset.choose (factoryPresets[1]);
    setParameter (saved, "q", 2.5f);
    CorvaliskAudioProcessor reopened;
    const auto state = stateOf (saved);
    reopened.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (reopened.currentPreset.getName(), factoryPresets[1].name);
    EXPECT_TRUE (reopened.currentPreset.isModified());
    EXPECT_EQ (stateOf (reopened), state);

    const auto kick = CurrentPreset::settingsOf (factoryPresets[0]);
    auto nearlyKick = kick, defaults = kick, moved = kick;
    nearlyKick[0] *= 1.05f;
    for (size_t i = 0; i < defaults.size(); ++i)
        defaults[i] = moved[i] = parameterTable[i].defaultValue;
    moved[0] *= 0.8f;

    struct Case
    {
        juce::String xml;
        juce::String name;
        bool modified;
    };
    const Case cases[] = {
        // As 0.1.0 saved them: no preset element.
        { stateXml (kick), factoryPresets[0].name, false },
        { stateXml (nearlyKick), "Default", true },
        // A preset element whose settings are no numbers is left aside.
        { stateXml (defaults, R"(<Preset name="Mine" frequency="x" q="1" parallelAmount="2" saturation="3"/>)"),
          "Default", false },
        { stateXml (defaults, presetElement ("Mine", moved)), "Mine", true },
    };
    for (const auto& c : cases)
    {
        CorvaliskAudioProcessor processor;
        juce::MemoryBlock chunk;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (c.xml), chunk);
        processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_EQ (processor.currentPreset.getName(), c.name) << c.xml;
        EXPECT_EQ (processor.currentPreset.isModified(), c.modified) << c.xml;
        EXPECT_FALSE (processor.apvts.state.getChildWithName ("Preset").isValid()) << c.xml;
    }
}

// Until a preset is chosen the state is what earlier versions wrote, byte for byte.
TEST (CurrentPreset, NoneChosenAddsNothingToTheState)
{
    CorvaliskAudioProcessor processor;
    setParameter (processor, "frequency", 500.0f);
    const auto state = stateOf (processor);
    EXPECT_EQ (
        juce::String::fromUTF8 (static_cast<const char*> (state.getData()), (int) state.getSize()).indexOf ("Preset"),
        -1);
}
