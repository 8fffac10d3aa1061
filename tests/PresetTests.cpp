// The factory presets: what they do to the demonstration, and the files hosts read them from.

#include "engine/Parameters.h"
#include "plugin/UserFiles.h"
#include "tests/HostedBundle.h"
#include "tests/TestSupport.h"
#include "tools/files/StateFile.h"
#include "tools/presets/PresetFiles.h"
#include "tools/rendering/DemoSignal.h"

using namespace corvalisk;
using namespace corvalisk::test;

namespace
{
struct PresetRender
{
    juce::AudioBuffer<float> output;
    float largestGainReductionDb = 0.0f;
};

PresetRender renderDemo (const FactoryPreset& preset, float parallelPercent)
{
    CorvaliskAudioProcessor processor;
    setParameter (processor, "frequency", preset.frequencyHz);
    setParameter (processor, "q", preset.q);
    setParameter (processor, "parallelAmount", parallelPercent);
    setParameter (processor, "saturation", preset.saturationPercent);
    prepare (processor, 48000.0, 2);

    PresetRender render { render::makeDemoSignal (48000.0, 8.0) };
    juce::MidiBuffer midi;
    for (int start = 0; start < render.output.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> block (render.output.getArrayOfWritePointers(), 2, start,
                                        juce::jmin (512, render.output.getNumSamples() - start));
        processor.processBlock (block, midi);
        render.largestGainReductionDb = juce::jmax (render.largestGainReductionDb, processor.getAnalysisValues()[grDb]);
    }
    return render;
}

float peakDb (const juce::AudioBuffer<float>& buffer)
{
    return juce::Decibels::gainToDecibels (juce::jmax (buffer.getMagnitude (0, 0, buffer.getNumSamples()),
                                                       buffer.getMagnitude (1, 0, buffer.getNumSamples())));
}

/** The level of what the parallel layer adds: the output against the same with none of it. */
float layerDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double sum = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            sum += juce::square ((double) a.getSample (ch, i) - b.getSample (ch, i));
    return juce::Decibels::gainToDecibels ((float) std::sqrt (sum / (2.0 * a.getNumSamples())));
}

juce::File vstPresetFile (const FactoryPreset& preset)
{
    return juce::File (CORVALISK_VST3_PRESETS).getChildFile (presets::vstPresetFileName (preset));
}
} // namespace

// Every preset's value is one its parameter can hold: within the range, on the grid.
TEST (FactoryPresets, HoldValuesTheParametersCanHold)
{
    for (const auto& preset : factoryPresets)
        for (const auto& [spec, value] :
             { std::pair<const ParameterSpec&, float> { frequencyParameter, preset.frequencyHz },
               { qParameter, preset.q },
               { parallelAmountParameter, preset.parallelPercent },
               { saturationParameter, preset.saturationPercent } })
        {
            SCOPED_TRACE (juce::String (preset.name) + ", " + spec.id);
            EXPECT_GE (value, spec.minimum);
            EXPECT_LE (value, spec.maximum);
            const juce::NormalisableRange<float> range (spec.minimum, spec.maximum, spec.interval, spec.skew);
            EXPECT_FLOAT_EQ (range.snapToLegalValue (value), value);
        }
}

// Each preset compresses its band, adds an audible layer, and leaves the demonstration below
// full scale: none is inert, silent or clipped.
TEST (FactoryPresets, EachWorksOnTheDemonstration)
{
    for (const auto& preset : factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        const auto render = renderDemo (preset, preset.parallelPercent);
        const auto dry = renderDemo (preset, 0.0f);
        const auto peak = peakDb (render.output), layer = layerDb (render.output, dry.output);
        std::printf ("%-16s %7.0f Hz  Q %4.2f  parallel %3.0f %%  saturation %3.0f %%:  largest GR %5.1f dB, "
                     "out peak %5.1f dBFS, layer %5.1f dB RMS\n",
                     preset.name, (double) preset.frequencyHz, (double) preset.q, (double) preset.parallelPercent,
                     (double) preset.saturationPercent, (double) render.largestGainReductionDb, (double) peak,
                     (double) layer);
        EXPECT_GT (render.largestGainReductionDb, 3.0f);
        EXPECT_LT (peak, 0.0f);
        EXPECT_GT (peak, -12.0f);
        EXPECT_GT (layer, -60.0f); // quiet where the demonstration has little of the band, but there
    }
}

// JUCE's VST3 host loads each file into the built bundle as a DAW's preset browser would.
TEST (Vst3Presets, EachSetsItsValuesInTheHostedBundle)
{
    for (const auto& preset : factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        juce::MemoryBlock file;
        ASSERT_TRUE (vstPresetFile (preset).loadFileAsData (file));
        auto instance = loadVst3();
        ASSERT_NE (instance, nullptr);
        ASSERT_TRUE (loadVst3Preset (*instance, file));

        juce::MemoryBlock hostState;
        instance->getStateInformation (hostState);
        const auto chunk = render::stateChunkIn (hostState.getData(), hostState.getSize());
        expectStateSets (chunk, preset.frequencyHz, preset.q, preset.parallelPercent, preset.saturationPercent);
    }
}

// What the build wrote is what the table makes, byte for byte, every time, and nothing besides.
TEST (Vst3Presets, FilesAreReproducibleFromTheData)
{
    for (const auto& preset : factoryPresets)
    {
        juce::MemoryBlock written;
        ASSERT_TRUE (vstPresetFile (preset).loadFileAsData (written)) << preset.name;
        EXPECT_EQ (written, presets::vstPresetFor (preset)) << preset.name;
        EXPECT_EQ (presets::vstPresetFor (preset), presets::vstPresetFor (preset)) << preset.name;
    }

    const auto bundle = juce::File (CORVALISK_LV2_BUNDLE);
    EXPECT_EQ (bundle.getChildFile ("presets.ttl").loadFileAsString(), presets::lv2PresetsTurtle());
    EXPECT_TRUE (bundle.getChildFile ("manifest.ttl").loadFileAsString().endsWith (presets::lv2ManifestEntries()));
    for (const auto& folder : { juce::File (CORVALISK_VST3_PRESETS), bundle }) // each file put in place whole
        EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, "*unfinished*").isEmpty())
            << folder.getFullPathName();
}

namespace
{
juce::MemoryBlock stateOf (CorvaliskAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}
} // namespace

// The standalone's preset files are the ones VST3 hosts keep: the hosted bundle and the renderer
// read them, and the standalone reads them back under their names.
TEST (UserPresetFiles, SavedPresetIsAVst3PresetWithItsName)
{
    const TemporaryFolder temporary;
    const auto file = temporary.folder.getChildFile ("My Bass.vstpreset");
    CorvaliskAudioProcessor processor;
    processor.currentPreset.choose (factoryPresets[4]);
    setParameter (processor, "q", 3.3f);
    ASSERT_TRUE (savePresetFile (processor, file).wasOk());
    EXPECT_EQ (processor.currentPreset.getName(), "My Bass");
    EXPECT_FALSE (processor.currentPreset.isModified());

    const auto& preset = factoryPresets[4];
    expectStateSets (render::readStateFile (render::userPath (file.getFullPathName())), preset.frequencyHz, 3.3f,
                     preset.parallelPercent, preset.saturationPercent);
    juce::MemoryBlock data;
    ASSERT_TRUE (file.loadFileAsData (data));
    auto instance = loadVst3();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (loadVst3Preset (*instance, data));
    juce::MemoryBlock hostState;
    instance->getStateInformation (hostState);
    expectStateSets (render::stateChunkIn (hostState.getData(), hostState.getSize()), preset.frequencyHz, 3.3f,
                     preset.parallelPercent, preset.saturationPercent);

    CorvaliskAudioProcessor reopened;
    ASSERT_TRUE (loadStateFile (reopened, file).wasOk());
    EXPECT_EQ (reopened.currentPreset.getName(), "My Bass");
    EXPECT_FALSE (reopened.currentPreset.isModified());
    EXPECT_FLOAT_EQ (parameterValue (reopened, "q"), 3.3f);
}

// "Load a saved state" takes every form the plug-in and its hosts write (its own states, the
// factory presets, a VST3 host's preset), or says in one line why not and changes nothing.
TEST (UserPresetFiles, LoadsEveryFormOfSavedStateOrSaysWhyNot)
{
    for (const auto& preset : factoryPresets)
    {
        CorvaliskAudioProcessor processor;
        ASSERT_TRUE (loadStateFile (processor, vstPresetFile (preset)).wasOk()) << preset.name;
        EXPECT_EQ (processor.currentPreset.getName(), preset.name);
        EXPECT_FALSE (processor.currentPreset.isModified()) << preset.name;
        EXPECT_FLOAT_EQ (parameterValue (processor, "frequency"), preset.frequencyHz) << preset.name;
    }

    const TemporaryFolder temporary;
    const auto& folder = temporary.folder;
    const auto write = [&folder] (const char* name, const juce::MemoryBlock& data)
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithData (data.getData(), data.getSize());
        return file;
    };

    CorvaliskAudioProcessor source;
    source.currentPreset.choose (factoryPresets[2]);
    setParameter (source, "saturation", 44.0f);
    const auto sourceState = stateOf (source);
    const auto savedState = write ("saved.state", sourceState);

    // The same settings in a preset a VST3 host wrote.
    auto instance = loadVst3();
    ASSERT_NE (instance, nullptr);
    const auto ours = folder.getChildFile ("ours.vstpreset");
    ASSERT_TRUE (savePresetFile (source, ours).wasOk());
    juce::MemoryBlock oursData;
    ASSERT_TRUE (ours.loadFileAsData (oursData) && loadVst3Preset (*instance, oursData));

    // A state names the preset it was modified from; a preset file is a preset of its own.
    const std::tuple<juce::File, const char*, bool> accepted[] = {
        { savedState, factoryPresets[2].name, true },
        { write ("host.vstpreset", saveVst3Preset (*instance)), "host", false },
    };
    for (const auto& [file, name, modified] : accepted)
    {
        CorvaliskAudioProcessor processor;
        ASSERT_TRUE (loadStateFile (processor, file).wasOk()) << file.getFileName();
        EXPECT_FLOAT_EQ (parameterValue (processor, "saturation"), 44.0f) << file.getFileName();
        EXPECT_EQ (processor.currentPreset.getName(), name);
        EXPECT_EQ (processor.currentPreset.isModified(), modified) << file.getFileName();
    }

    const juce::File foreignBundle = foreignCopyOfBundle (folder);
    auto foreign = loadVst3 (foreignBundle);
    ASSERT_NE (foreign, nullptr);
    juce::MemoryBlock text;
    text.append ("notes", 5);
    const std::pair<juce::File, juce::String> refused[] = {
        { write ("notes.txt", text), "Cannot load notes.txt: it is not a saved state of Corvalisk" },
        { write ("other.vstpreset", saveVst3Preset (*foreign)),
          "Cannot load other.vstpreset: it is a preset for another plug-in" },
        { folder.getChildFile ("missing.state"), "Cannot load missing.state: it cannot be read" },
    };
    for (const auto& [file, message] : refused)
    {
        CorvaliskAudioProcessor processor;
        processor.currentPreset.choose (factoryPresets[0]);
        const auto before = stateOf (processor);
        const auto result = loadStateFile (processor, file);
        EXPECT_EQ (result.getErrorMessage(), message);
        EXPECT_EQ (stateOf (processor), before) << file.getFileName();
    }
}
