#include "tools/presets/PresetFiles.h"

#include "engine/Parameters.h"

#include "plugin/PluginIdentity.h"
#include "plugin/PluginProcessor.h"
#include "tools/render/StateFile.h"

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

/** Meta-information as Steinberg's MediaBay reads it from a preset's "Info" chunk. */
juce::String metaInfo (const FactoryPreset& preset)
{
    juce::XmlElement info ("MetaInfo");
    auto attribute = [&info] (const char* id, const juce::String& value, bool writeProtected)
    {
        auto* a = info.createNewChildElement ("Attr");
        a->setAttribute ("id", id);
        a->setAttribute ("value", value);
        a->setAttribute ("type", "string");
        if (writeProtected)
            a->setAttribute ("flags", "writeProtected");
    };
    attribute ("MediaType", "VstPreset", true);
    attribute ("PlugInCategory", identity::category, true);
    attribute ("PlugInName", identity::name, true);
    attribute ("Name", preset.name, false);
    attribute ("MediaComment", preset.description, false);
    return info.toString (juce::XmlElement::TextFormat().singleLine());
}
} // namespace

juce::MemoryBlock stateChunkFor (const FactoryPreset& preset)
{
    CorvaliskAudioProcessor processor;
    const std::pair<const ParameterSpec&, float> settings[] = { { frequencyParameter, preset.frequencyHz },
                                                                { qParameter, preset.q },
                                                                { parallelAmountParameter, preset.parallelPercent },
                                                                { saturationParameter, preset.saturationPercent } };
    for (const auto& [spec, value] : settings)
    {
        auto* parameter = processor.apvts.getParameter (spec.id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);
    return chunk;
}

juce::MemoryBlock vstPresetFor (const FactoryPreset& preset)
{
    const auto component = render::componentStateAround (stateChunkFor (preset), CORVALISK_VERSION_CODE);
    const auto info = metaInfo (preset).toStdString();
    constexpr juce::int64 headerSize = 48;

    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1); // format version
    out.write (render::classIdText (identity::componentClassId).toRawUTF8(), 32);
    const auto listOffset = headerSize + (juce::int64) component.getSize() + (juce::int64) info.size();
    out.writeInt64 (listOffset);
    out.write (component.getData(), component.getSize());
    out.write (info.data(), info.size());

    out.write ("List", 4);
    out.writeInt (2);
    out.write ("Comp", 4);
    out.writeInt64 (headerSize);
    out.writeInt64 ((juce::int64) component.getSize());
    out.write ("Info", 4);
    out.writeInt64 (headerSize + (juce::int64) component.getSize());
    out.writeInt64 ((juce::int64) info.size());
    return out.getMemoryBlock();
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
