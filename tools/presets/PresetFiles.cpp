#include "tools/presets/PresetFiles.h"

#include "engine/Parameters.h"

#include "plugin/PluginProcessor.h"
#include "plugin/SavedStates.h"
#include "plugin/lv2/Lv2Ports.h"
#include "plugin/lv2/Lv2Turtle.h"

#include <vector>

namespace corvalisk::presets
{
namespace
{
using lv2::pluginUri;

/** The parameters' defaults as a preset, under the URI of 0.1.0's one program ("Default"). */
constexpr FactoryPreset defaultSettings { "Default",
                                          "Every parameter at its default",
                                          frequencyParameter.defaultValue,
                                          qParameter.defaultValue,
                                          parallelAmountParameter.defaultValue,
                                          saturationParameter.defaultValue };

juce::String lv2PresetUri (const FactoryPreset& preset)
{
    if (&preset == &defaultSettings)
        return juce::String (pluginUri) + ":preset1";
    return juce::String (pluginUri) +
           ":factory:" + juce::String (preset.name).toLowerCase().replaceCharacter (' ', '-');
}

/** The presets the LV2 bundle lists: the factory's, and the defaults. */
std::vector<const FactoryPreset*> lv2Presets()
{
    std::vector<const FactoryPreset*> all;
    for (const auto& preset : factoryPresets)
        all.push_back (&preset);
    all.push_back (&defaultSettings);
    return all;
}

juce::String turtleString (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}
} // namespace

juce::MemoryBlock stateChunkFor (const FactoryPreset& preset)
{
    CorvaliskAudioProcessor processor;
    const auto settings = CurrentPreset::settingsOf (preset);
    for (size_t row = 0; row < settings.size(); ++row)
    {
        auto* parameter = processor.apvts.getParameter (parameterTable[row].id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (settings[row]));
    }
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);
    return chunk;
}

juce::MemoryBlock vstPresetFor (const FactoryPreset& preset)
{
    return vstPresetAround (componentStateAround (stateChunkFor (preset), CORVALISK_VERSION_CODE), preset.name,
                            preset.description);
}

juce::String vstPresetFileName (const FactoryPreset& preset)
{
    return juce::String (preset.name) + ".vstpreset";
}

juce::String lv2PresetsTurtle()
{
    juce::String ttl = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                       "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                       "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                       "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";
    for (const auto* preset : lv2Presets())
    {
        // The values of the parameters' ports, which hosts show and keep, and the state the
        // plug-in restores from them: its state chunk in JUCE's base64 form.
        juce::StringArray ports;
        const auto settings = CurrentPreset::settingsOf (*preset);
        for (size_t row = 0; row < settings.size(); ++row)
            ports.add (lv2::presetPortValue (parameterTable[row].id, settings[row]));
        ttl << "\n<" << lv2PresetUri (*preset) << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
            << "\trdfs:label " << turtleString (preset->name) << " ;\n"
            << "\trdfs:comment " << turtleString (preset->description) << " ;\n"
            << "\tlv2:port " << ports.joinIntoString (" , ") << " ;\n"
            << "\tstate:state [\n"
            << "\t\t<" << lv2::stateKey << "> " << turtleString (stateChunkFor (*preset).toBase64Encoding())
            << "\n\t] .\n";
    }
    return ttl;
}

juce::String lv2ManifestEntries()
{
    juce::String entries;
    for (const auto* preset : lv2Presets())
        entries << "<" << lv2PresetUri (*preset) << ">\n"
                << "\ta pset:Preset ;\n"
                << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
                << "\trdfs:seeAlso <presets.ttl> .\n\n";
    return entries;
}

const FactoryPreset* findFactoryPreset (const juce::String& name)
{
    for (const auto& preset : factoryPresets)
        if (name.equalsIgnoreCase (preset.name))
            return &preset;
    return nullptr;
}

} // namespace corvalisk::presets
