// corvalisk-presets: writes the factory presets, at build time, in the formats hosts read.
//
//   corvalisk-presets --vst3 DIR       one .vstpreset file per preset into DIR
//   corvalisk-presets --lv2 BUNDLE     the LV2 bundle's description: its manifest, the plug-in's
//                                      and the UI's descriptions, and the presets

#include "plugin/lv2/Lv2Turtle.h"
#include "tools/presets/PresetFiles.h"
#include "writer/PendingFile.h"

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

bool writeLv2Description (const juce::File& bundle)
{
    const std::pair<const char*, juce::String> files[] = {
        { "manifest.ttl", lv2::manifestTurtle() + presets::lv2ManifestEntries() },
        { "dsp.ttl", lv2::pluginTurtle (CORVALISK_VERSION) },
        { "ui.ttl", lv2::uiTurtle() },
        { "presets.ttl", presets::lv2PresetsTurtle() },
    };
    for (const auto& [name, text] : files)
        replaceWith (bundle.getChildFile (name), text);
    return true;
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
        if (juce::String (argv[1]) == "--vst3" ? writeVst3Presets (target) : writeLv2Description (target))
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
