// corvalisk-presets: writes the factory presets, at build time, in the formats hosts read.
//
//   corvalisk-presets --vst3 DIR       one .vstpreset file per preset into DIR
//   corvalisk-presets --lv2 BUNDLE     presets.ttl into the LV2 bundle, announced in its manifest,
//                                      and the framework's metadata mended for validators and hosts

#include "tools/presets/Lv2Metadata.h"
#include "tools/presets/PresetFiles.h"
#include "tools/render/PendingFile.h"

#include <juce_events/juce_events.h>

#include <iostream>

using namespace corvalisk;

namespace
{
/** Build products appear whole: a build stopped midway leaves each file old or new. */
void replaceWith (const juce::File& file, const void* data, size_t size)
{
    render::replaceWholeFile (file.getFullPathName().toStdString(), { static_cast<const char*> (data), size });
}

void replaceWith (const juce::File& file, const juce::String& text)
{
    replaceWith (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// The manifest is the framework's, written anew whenever the bundle is linked; the presets'
// entries follow it between these lines, so that writing them again replaces them.
constexpr char manifestStart[] = "# Factory presets (written by corvalisk-presets)\n";

bool writeVst3Presets (const juce::File& folder)
{
    if (! folder.createDirectory())
        return false;
    for (const auto& preset : factoryPresets)
    {
        const auto file = presets::vstPresetFor (preset);
        replaceWith (folder.getChildFile (presets::vstPresetFileName (preset)), file.getData(), file.getSize());
    }
    return true;
}

/** Rewrites one of the bundle's files through the mend; false where it does not apply. */
bool mendFile (const juce::File& file, std::optional<juce::String> (*mend) (const juce::String&))
{
    const auto mended = mend (file.loadFileAsString());
    if (mended.has_value())
        replaceWith (file, *mended);
    return mended.has_value();
}

bool completeLv2Bundle (const juce::File& bundle)
{
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    auto text = manifest.loadFileAsString();
    if (text.isEmpty())
        return false;
    if (text.contains (manifestStart))
        text = text.upToFirstOccurrenceOf (manifestStart, false, false);
    // Hosts sort plug-ins by the class the manifest gives them, before they read anything else.
    text = text.replace ("<" + juce::String (JucePlugin_LV2URI) + ">\n\ta lv2:Plugin ;",
                         "<" + juce::String (JucePlugin_LV2URI) + ">\n\ta lv2:Plugin , lv2:CompressorPlugin ;");
    replaceWith (bundle.getChildFile ("presets.ttl"), presets::lv2PresetsTurtle());
    replaceWith (manifest, text + manifestStart + presets::lv2ManifestEntries());
    return mendFile (bundle.getChildFile ("dsp.ttl"), presets::mendPluginTurtle) &&
           mendFile (bundle.getChildFile ("ui.ttl"), presets::mendUiTurtle);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    if (argc != 3 || (juce::String (argv[1]) != "--vst3" && juce::String (argv[1]) != "--lv2"))
    {
        std::cerr << "usage: corvalisk-presets --vst3 DIR | --lv2 BUNDLE\n";
        return 2;
    }
    const juce::File target (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    try
    {
        if (juce::String (argv[1]) == "--vst3" ? writeVst3Presets (target) : completeLv2Bundle (target))
            return 0;
    }
    catch (const render::FileError& error)
    {
        std::cerr << "corvalisk-presets: " << error.what() << "\n";
        return 1;
    }
    std::cerr << "corvalisk-presets: cannot write the presets into " << target.getFullPathName() << "\n";
    return 1;
}
