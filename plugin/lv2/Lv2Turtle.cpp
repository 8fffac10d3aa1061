/*
 * Builds the plug-in's LV2 description as Turtle text: the manifest, the plug-in's own part, the
 * UI's part and single port values for presets. Port numbers, symbols and ranges come from the
 * same constants and parameter table that the running plug-in uses, which keeps the two in step.
 * The helpers each return the inside of one port, and pluginTurtle joins these into the port list.
 * The functions return strings and write no files.
 */
#include "plugin/lv2/Lv2Turtle.h"

#include "plugin/lv2/Lv2Ports.h"

#include <charconv>

namespace corvalisk::lv2
{
namespace
{
// The manifest names this one library for both the plug-in and its UI, relative to the bundle, so
// it must match the name of the built file.
constexpr char binary[] = "libCORVALISK.so";

/** A decimal literal, which LV2 hosts read as a float: the shortest text that reads back the same. */
juce::String decimal (float value)
{
    char text[32] {};
    // The conversion ignores the locale, so the separator is a point everywhere, and it writes no
    // closing zero, hence the length taken from the end pointer.
    const auto end = std::to_chars (text, text + sizeof (text) - 1, value).ptr;
    juce::String literal (text, (size_t) (end - text));
    // A bare whole number would be an integer in Turtle. So 20 becomes 20.0, while 0.5 and 1e+10
    // already read as fractional numbers and stay as they are.
    return literal.containsAnyOf (".e") ? literal : literal + ".0";
}

// Channels count from 0 here but from 1 in the text: channel 1 of the input gives the symbol
// audio_in_2, the name Audio In 2 and the designation right. The group it names must be one that
// pluginTurtle declares.
juce::String audioPort (uint32_t index, bool input, int channel)
{
    const juce::String direction (input ? "in" : "out");
    return juce::String ("\t\ta lv2:") + (input ? "InputPort" : "OutputPort") + " , lv2:AudioPort ;\n" +
           "\t\tlv2:index " + juce::String (index) + " ;\n" + "\t\tlv2:symbol \"audio_" + direction + "_" +
           juce::String (channel + 1) + "\" ;\n" + "\t\tlv2:name \"Audio " + (input ? "In " : "Out ") +
           juce::String (channel + 1) + "\" ;\n" + "\t\tpg:group plug:" + (input ? "input" : "output") +
           "_group_1 ;\n" + "\t\tlv2:designation pg:" + (channel == 0 ? "left" : "right") + " ;\n";
}

// The row sets the index, so row 2 is port 6, the same sum parameterOfPort undoes. The parameter's
// id becomes the port's symbol, by which hosts and presets know it, so changing an id cuts them
// off from their stored values. Ids and names go between quotes unescaped and must hold no quote
// or backslash.
juce::String parameterPort (size_t row)
{
    const auto& spec = parameterTable[row];
    juce::String port;
    port << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
         << "\t\tlv2:index " << (int) (firstParameterPort + row) << " ;\n"
         << "\t\tlv2:symbol \"" << spec.id << "\" ;\n"
         << "\t\tlv2:name \"" << spec.name << "\" ;\n"
         << "\t\tlv2:default " << decimal (spec.defaultValue) << " ;\n"
         << "\t\tlv2:minimum " << decimal (spec.minimum) << " ;\n"
         << "\t\tlv2:maximum " << decimal (spec.maximum) << " ;\n";
    // A parameter with some other unit, or none, is described without one.
    if (juce::String (spec.unit) == "Hz")
        port << "\t\tunits:unit units:hz ;\n";
    else if (juce::String (spec.unit) == "%")
        port << "\t\tunits:unit units:pc ;\n";
    if (spec.skew < 1.0f) // the knob spreads the low end: so should a host's slider
        port << "\t\tlv2:portProperty pprop:logarithmic ;\n";
    return port;
}

// The properties are appended as they come, so the caller must end each statement with its
// semicolon and line break.
juce::String designatedPort (uint32_t index, const char* kind, const char* designation, const char* symbol,
                             const char* name, const juce::String& properties)
{
    return juce::String ("\t\ta lv2:") + kind + " , lv2:ControlPort ;\n" + "\t\tlv2:index " + juce::String (index) +
           " ;\n" + "\t\tlv2:designation lv2:" + designation + " ;\n" + "\t\tlv2:symbol \"" + symbol + "\" ;\n" +
           "\t\tlv2:name \"" + name + "\" ;\n" + properties;
}
} // namespace

// Hosts read this text first and follow its seeAlso links for the rest, so the plug-in's and the
// UI's descriptions have to be stored as dsp.ttl and ui.ttl beside it.
juce::String manifestTurtle()
{
    juce::String ttl;
    ttl << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
        << "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n\n"
        // Hosts sort plug-ins by the class the manifest gives them, before they read anything else.
        << "<" << pluginUri << ">\n"
        << "\ta lv2:Plugin , lv2:CompressorPlugin ;\n"
        << "\tlv2:binary <" << binary << "> ;\n"
        << "\trdfs:seeAlso <dsp.ttl> .\n\n"
        << "<" << uiUri << ">\n"
        << "\ta ui:X11UI ;\n"
        << "\tlv2:binary <" << binary << "> ;\n"
        << "\trdfs:seeAlso <ui.ttl> .\n\n";
    return ttl;
}

juce::String pluginTurtle (const juce::String& version)
{
    // The last two parts become LV2's minor and micro versions: 1.2.3 gives minor 2 and micro 3.
    // The first part appears only in the full revision text.
    const auto parts = juce::StringArray::fromTokens (version, ".", "");
    juce::String ttl;
    ttl << "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
        << "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
        << "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
        << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
        << "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
        << "@prefix plug:  <" << pluginUri << ":> .\n"
        << "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
        << "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
        << "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
        << "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
        << "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
        << "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
        << "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
        << "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n\n";
    // Declares plug:input_group_1 and plug:output_group_1, which the audio ports and the main
    // input and output refer to by these exact names.
    for (const auto* group : { "input", "output" })
        ttl << "plug:" << group << "_group_1\n"
            << "\ta pg:StereoGroup , pg:" << (juce::String (group) == "input" ? "InputGroup" : "OutputGroup") << " ;\n"
            << "\tlv2:name \"" << (juce::String (group) == "input" ? "Input" : "Output") << "\" ;\n"
            << "\tlv2:symbol \"" << group << "_group_1\" .\n\n";

    ttl << "<" << pluginUri << ">\n"
        << "\ta lv2:Plugin , lv2:CompressorPlugin , doap:Project ;\n"
        << "\tdoap:name \"CORVALISK\" ;\n"
        << "\tdoap:description \"Band-Pass Parallel Dynamics Processor\" ;\n"
        << "\tlv2:minorVersion " << parts[parts.size() - 2].getIntValue() << " ;\n"
        << "\tlv2:microVersion " << parts[parts.size() - 1].getIntValue() << " ;\n"
        << "\tdoap:maintainer [\n"
        << "\t\ta foaf:Person ;\n"
        << "\t\tfoaf:name \"mondevolti\" ;\n"
        << "\t\tfoaf:homepage <https://mondevolti.org/corvalisk/> ;\n"
        << "\t\tfoaf:mbox <mailto:corvalisk@mondevolti.org> ;\n"
        << "\t] ;\n"
        << "\tdoap:release [\n"
        << "\t\ta doap:Version ;\n"
        << "\t\tdoap:revision \"" << version << "\" ;\n"
        << "\t] ;\n"
        << "\tui:ui <" << uiUri << "> ;\n"
        << "\tlv2:optionalFeature lv2:hardRTCapable ;\n"
        << "\tlv2:extensionData state:interface ;\n"
        << "\tlv2:requiredFeature urid:map , opts:options , bufs:boundedBlockLength ;\n"
        << "\topts:requiredOption bufs:maxBlockLength ;\n"
        << "\tpg:mainInput plug:input_group_1 ;\n"
        << "\tpg:mainOutput plug:output_group_1 ;\n"
        << "\tlv2:port [\n";

    // Every entry carries its own index, which is what ties it to connect. The order of the list
    // just follows the port numbers.
    juce::StringArray ports;
    for (int channel = 0; channel < 2; ++channel)
        ports.add (audioPort (audioInputPorts[channel], true, channel));
    for (int channel = 0; channel < 2; ++channel)
        ports.add (audioPort (audioOutputPorts[channel], false, channel));
    for (size_t row = 0; row < parameterTable.size(); ++row)
        ports.add (parameterPort (row));
    // The connection is optional, and run accordingly checks the pointer before it writes the
    // latency.
    ports.add (designatedPort (latencyPort, "OutputPort", "latency", "latency", "Latency",
                               "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , "
                               "pprop:notOnGUI ;\n\t\tunits:unit units:frame ;\n"));
    // The defaults agree with what run and process assume of an unconnected port: not free
    // wheeling, and enabled. The designation serves as the symbol too.
    for (const auto& [index, designation, name, fallback] :
         { std::tuple { freeWheelingPort, "freeWheeling", "Free Wheeling", "0.0" },
           std::tuple { enabledPort, "enabled", "Enabled", "1.0" } })
        ports.add (designatedPort (index, "InputPort", designation, designation, name,
                                   juce::String ("\t\tlv2:default ") + fallback +
                                       " ;\n\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n"
                                       "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI "
                                       ";\n"));
    // The separator closes one port and opens the next, so ports A and B come out as [ A ] , [ B
    // ], and the final full stop ends the plug-in's whole description.
    ttl << ports.joinIntoString ("\t] , [\n") << "\t] .\n\n";

    // Describes the property under which save stores the state, so that a host meeting the key in
    // a session can tell that it holds a string.
    ttl << "plug:StateString\n"
        << "\ta rdf:Property ;\n"
        << "\trdfs:label \"state\" ;\n"
        << "\trdfs:comment \"The plug-in's saved state: its parameters as XML in the framework's binary form, as "
           "text.\" ;\n"
        << "\trdfs:range xsd:string .\n";
    return ttl;
}

// Instance access gives the UI a pointer to the running plug-in, so the host must load both in one
// process. A host that lacks a required feature should not open the UI, while the optional ones
// may be absent.
juce::String uiTurtle()
{
    juce::String ttl;
    ttl << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
        << "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n"
        << "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n"
        << "<" << uiUri << ">\n"
        << "\tlv2:requiredFeature ui:idleInterface , ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
        << "\tlv2:optionalFeature ui:resize , ui:touch , urid:map , opts:options ;\n"
        << "\tlv2:extensionData ui:idleInterface , ui:resize , opts:interface ;\n"
        << "\topts:supportedOption ui:scaleFactor .\n";
    return ttl;
}

// Gives one complete bracketed entry with no separator after it, so the caller joins the entries
// and declares the lv2 and pset prefixes. The symbol must be the one the port was described with,
// which for a parameter is its id.
juce::String presetPortValue (const char* symbol, float value)
{
    return juce::String ("[\n\t\tlv2:symbol \"") + symbol + "\" ;\n\t\tpset:value " + decimal (value) + "\n\t]";
}

} // namespace corvalisk::lv2
