#include "tools/presets/Lv2Metadata.h"

namespace corvalisk::presets
{
namespace
{
constexpr char mendedMark[] = "# Mended by corvalisk-presets\n";

/** The text with each pair's first part replaced by its second; nothing where one is missing. */
std::optional<juce::String> replaceAll (juce::String text,
                                        std::initializer_list<std::pair<const char*, const char*>> edits)
{
    if (text.contains (mendedMark))
        return text;
    for (const auto& [from, to] : edits)
    {
        if (! text.contains (from))
            return std::nullopt;
        text = text.replace (from, to);
    }
    return text + "\n" + mendedMark;
}
} // namespace

std::optional<juce::String> mendPluginTurtle (const juce::String& dsp)
{
    auto mended = replaceAll (
        dsp,
        {
            { "\ta lv2:Plugin ;\n\tdoap:name", "\ta lv2:Plugin , lv2:CompressorPlugin , doap:Project ;\n\tdoap:name" },
            { "doap:description \"CORVALISK\"", "doap:description \"Band-Pass Parallel Dynamics Processor\"" },
            { "\t\tfoaf:homepage <> ;\n", "\t\tfoaf:homepage <https://mondevolti.org/corvalisk/> ;\n" },
            { "\t\tfoaf:mbox <> ;\n", "\t\tfoaf:mbox <mailto:corvalisk@mondevolti.org> ;\n" },
        });
    if (! mended.has_value() || mended->contains ("plug:StateString\n"))
        return mended;
    // The properties the presets' states hold: the one program, and the state chunk as text.
    return *mended + "\nplug:Program\n"
                     "\ta rdf:Property ;\n"
                     "\trdfs:label \"program\" ;\n"
                     "\trdfs:comment \"The program a preset selects; the plug-in has one.\" ;\n"
                     "\trdfs:range xsd:int .\n"
                     "\nplug:StateString\n"
                     "\ta rdf:Property ;\n"
                     "\trdfs:label \"state\" ;\n"
                     "\trdfs:comment \"The plug-in's saved state: its parameters as XML in the framework's binary "
                     "form, as text.\" ;\n"
                     "\trdfs:range xsd:string .\n";
}

std::optional<juce::String> mendUiTurtle (const juce::String& ui)
{
    return replaceAll (
        ui, {
                { "\t\tui:noUserResize ,\n", "" },
                { "\t\tui:resize ,\n\t\topts:interface ,\n\t\topts:options ;", "\t\tui:resize ,\n\t\topts:options ;" },
            });
}

} // namespace corvalisk::presets
