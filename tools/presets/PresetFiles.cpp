#include "tools/presets/PresetFiles.h"

#include "engine/Parameters.h"

#include "plugin/PluginProcessor.h"
#include "plugin/SavedStates.h"

namespace corvalisk::presets
{
namespace
{
constexpr char lv2PluginUri[] = "urn:mondevolti:corvalisk";

juce::String lv2PresetUri (const FactoryPreset& preset)
{
    return juce::String (lv2PluginUri) +
           ":factory:" + juce::String (preset.name).toLowerCase().replaceCharacter (' ', '-');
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
    for (size_t i = 0; i < settings.size(); ++i)
    {
        auto* parameter = processor.apvts.getParameter (parameterTable[i].id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (settings[i]));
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
    for (const auto& preset : factoryPresets)
        // The state the LV2 plug-in stores and restores: its state chunk in JUCE's base64 form.
        ttl << "\n<" << lv2PresetUri (preset) << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << lv2PluginUri << "> ;\n"
            << "\trdfs:label " << turtleString (preset.name) << " ;\n"
            << "\trdfs:comment " << turtleString (preset.description) << " ;\n"
            << "\tstate:state [\n"
            << "\t\t<" << lv2PluginUri << ":StateString> " << turtleString (stateChunkFor (preset).toBase64Encoding())
            << "\n\t] .\n";
    return ttl;
}

juce::String lv2ManifestEntries()
{
    juce::String entries;
    for (const auto& preset : factoryPresets)
        entries << "<" << lv2PresetUri (preset) << ">\n"
                << "\ta pset:Preset ;\n"
                << "\tlv2:appliesTo <" << lv2PluginUri << "> ;\n"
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
