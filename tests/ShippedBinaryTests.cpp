// The built bundles and application as they ship: only the product inside, and the IDs that
// users' sessions and presets refer to unchanged.

#include "engine/Parameters.h"
#include "plugin/PluginIdentity.h"
#include "tests/HostedBundle.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>
#include <set>

using namespace corvalisk::test;

namespace
{
juce::File vst3Module()
{
    return builtVst3Bundle().getChildFile ("Contents/x86_64-linux/CORVALISK.so");
}

bool fileContains (const juce::File& file, const char* text)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    const std::string_view bytes (static_cast<const char*> (data.getData()), data.getSize());
    return bytes.find (text) != std::string_view::npos;
}

/** The classes a VST3 module's factory lists, as category and class ID in the SDK's text form. */
std::vector<std::pair<std::string, juce::String>> factoryClasses (const juce::File& module)
{
    std::vector<std::pair<std::string, juce::String>> classes;
    auto* handle = dlopen (module.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return classes;
    using ModuleEntry = bool (*) (void*);
    using ModuleExit = bool (*)();
    using GetFactory = Steinberg::IPluginFactory* (*) ();
    reinterpret_cast<ModuleEntry> (dlsym (handle, "ModuleEntry")) (handle);
    if (auto* factory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"))())
    {
        for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
        {
            Steinberg::PClassInfo info;
            factory->getClassInfo (i, &info);
            char text[33] {};
            Steinberg::FUID::fromTUID (info.cid).toString (text);
            classes.emplace_back (info.category, text);
        }
        factory->release();
    }
    reinterpret_cast<ModuleExit> (dlsym (handle, "ModuleExit"))();
    dlclose (handle);
    return classes;
}
/** The names a shared library's dynamic symbol table defines, as nm reads them. */
std::set<juce::String> exportedSymbols (const juce::File& library)
{
    juce::ChildProcess nm;
    if (! nm.start (juce::StringArray { "nm", "-D", "--defined-only", "--format=posix", library.getFullPathName() }))
        return {};
    juce::StringArray lines;
    lines.addLines (nm.readAllProcessOutput());
    std::set<juce::String> names;
    for (const auto& line : lines)
        if (line.isNotEmpty())
            names.insert (line.upToFirstOccurrenceOf (" ", false, false));
    return names;
}

} // namespace

// A host process may hold several builds of Corvalisk, or other plug-ins built from the same
// libraries: each module shows its format's entry points and nothing else.
TEST (ShippedBinaries, ExportTheirFormatsEntryPointsAlone)
{
    const auto lv2 =
        builtVst3Bundle().getParentDirectory().getParentDirectory().getChildFile ("LV2/CORVALISK.lv2/libCORVALISK.so");
    EXPECT_EQ (exportedSymbols (vst3Module()),
               (std::set<juce::String> { "GetPluginFactory", "ModuleEntry", "ModuleExit" }));
    EXPECT_EQ (exportedSymbols (lv2), (std::set<juce::String> { "lv2_descriptor", "lv2ui_descriptor" }));
}
// JUCE's VST3 host is built into the renderer and the tests only.
TEST (ShippedBinaries, HoldOnlyTheProduct)
{
    const auto artefacts = builtVst3Bundle().getParentDirectory().getParentDirectory();
    const juce::File shipped[] = { vst3Module(), artefacts.getChildFile ("LV2/CORVALISK.lv2/libCORVALISK.so"),
                                   artefacts.getChildFile ("Standalone/CORVALISK") };
    const auto* hostsTypeName = "VST3PluginFormat";

    EXPECT_TRUE (fileContains (juce::File (CORVALISK_RENDER_EXE), hostsTypeName)) << "the host would not be seen";
    for (const auto& binary : shipped)
    {
        ASSERT_TRUE (binary.existsAsFile()) << binary.getFullPathName();
        EXPECT_FALSE (fileContains (binary, hostsTypeName)) << binary.getFullPathName() << " holds the VST3 host";
    }
}

// Hosts store these in sessions and presets: a change would orphan every user's work.
TEST (ShippedBinaries, ClassAndParameterIdsArePinned)
{
    using Classes = std::vector<std::pair<std::string, juce::String>>;
    EXPECT_EQ (factoryClasses (vst3Module()),
               (Classes { { "Audio Module Class", "5653544372766B636F7276616C69736B" },
                          { "Component Controller Class", "5653454372766B636F7276616C69736B" } }));

    auto instance = loadVst3();
    ASSERT_NE (instance, nullptr);
    const std::pair<const char*, const char*> parameters[] = { { "Frequency", "2077459804" },
                                                               { "Q", "113" },
                                                               { "Parallel Amount", "1717733695" },
                                                               { "Saturation", "1916992466" },
                                                               { "Bypass", "1652125811" } };
    ASSERT_EQ (instance->getParameters().size(), (int) std::size (parameters));
    for (size_t i = 0; i < std::size (parameters); ++i)
    {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (instance->getParameters()[(int) i]);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getName (100), parameters[i].first);
        EXPECT_EQ (hosted->getParameterID(), parameters[i].second) << parameters[i].first;
    }

    // What the renderer and the factory presets write into states and .vstpreset files.
    const auto word = [] (const char* hex) { return (uint32_t) std::stoul (hex, nullptr, 16); };
    EXPECT_EQ (
        corvalisk::identity::componentClassId,
        (std::array<uint32_t, 4> { word ("56535443"), word ("72766B63"), word ("6F727661"), word ("6C69736B") }));
    for (size_t i = 0; i < std::size (parameters); ++i)
    {
        if (i < corvalisk::parameterTable.size())
        {
            EXPECT_STREQ (corvalisk::parameterTable[i].name, parameters[i].first) << "the table's row " << i;
        }
    }
}
