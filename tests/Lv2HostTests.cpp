// Loads the built LV2 bundle through lilv, the reference LV2 host library, by its URI.

#include "presets/FactoryPresets.h"
#include "tests/HostedBundle.h"
#include "tests/HostedLv2.h"

#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>

#include <functional>
#include <tuple>

using namespace corvalisk::test;
using Lv2Host = BuiltLv2;
using SharedProcess = BuiltLv2;

TEST_F (Lv2Host, FindsThePluginByItsAbsoluteUri)
{
    auto* name = lilv_plugin_get_name (plugin);
    EXPECT_STREQ (lilv_node_as_string (name), "CORVALISK");
    lilv_node_free (name);
}

// Runs the plug-in in lilv with its default settings and compares with the linked processor.
TEST_F (Lv2Host, ProcessesLikeTheLinkedProcessor)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    Lv2Instance lv2 (plugin, sampleRate, blockSize);
    ASSERT_NE (lv2.instance, nullptr);

    CorvaliskAudioProcessor linked;
    prepare (linked, sampleRate, 2, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0, n = 0; block < 100; ++block)
    {
        for (int i = 0; i < blockSize; ++i, ++n)
            for (int ch = 0; ch < 2; ++ch)
                lv2.input.setSample (ch, i, 0.6f * (float) std::sin (0.157 * n + ch));

        juce::AudioBuffer<float> expected;
        expected.makeCopyOf (lv2.input);
        lv2.run (blockSize);
        linked.processBlock (expected, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_TRUE (sameBits (lv2.output.getSample (ch, i), expected.getSample (ch, i)))
                    << "block " << block << " channel " << ch << " sample " << i;
    }
}

// A NaN or an infinity from upstream never comes out of the LV2 build, wherever it sits.
TEST_F (Lv2Host, NonFiniteInputNeverComesOut)
{
    Lv2Instance lv2 (plugin, 48000.0, 2048);
    ASSERT_NE (lv2.instance, nullptr);
    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity() })
        for (const auto position : { 0, 1000, 2047 })
            for (const auto channels : { 1, 2 }) // the left alone, or both
                for (const auto run : { 1, 64 })
                {
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < 2048; ++i)
                            lv2.input.setSample (ch, i,
                                                 i >= position && i < position + run && ch < channels
                                                     ? bad
                                                     : 0.7f * std::sin (0.05f * (float) i));
                    lv2.run (2048);
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < 2048; ++i)
                            ASSERT_TRUE (std::isfinite (lv2.output.getSample (ch, i)))
                                << bad << " at " << position << ", run " << run << ", channel " << ch << ":" << i;
                }
}

// Every factory preset is listed for the plug-in, and restoring one sets its four values.
TEST_F (Lv2Host, ListsAndAppliesTheFactoryPresets)
{
    auto* presetClass = lilv_new_uri (lilv.world, LV2_PRESETS__Preset);
    auto* presets = lilv_plugin_get_related (plugin, presetClass);
    auto* label = lilv_new_uri (lilv.world, LILV_NS_RDFS "label");

    std::map<juce::String, const LilvNode*> byName;
    LILV_FOREACH (nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get (presets, i);
        lilv_world_load_resource (lilv.world, preset);
        if (auto* name = lilv_world_get (lilv.world, preset, label, nullptr))
        {
            byName[lilv_node_as_string (name)] = preset;
            lilv_node_free (name);
        }
    }

    EXPECT_EQ (byName.size(), corvalisk::factoryPresets.size() + 1); // and the one program, "Default"
    for (const auto& preset : corvalisk::factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        ASSERT_EQ (byName.count (preset.name), 1u);
        Lv2Instance lv2 (plugin, 48000.0, 512);
        ASSERT_NE (lv2.instance, nullptr);
        auto* state = lilv_state_new_from_world (lilv.world, &lv2.mapFeatureData, byName[preset.name]);
        ASSERT_NE (state, nullptr);
        lv2.restoreAsHost (state);
        lilv_state_free (state);

        // The host's controls show the preset, and the plug-in holds it.
        EXPECT_EQ (lv2.controls,
                   (std::array { preset.frequencyHz, preset.q, preset.parallelPercent, preset.saturationPercent }));
        const auto chunk = lv2.savedStateChunk();
        expectStateSets (chunk, preset.frequencyHz, preset.q, preset.parallelPercent, preset.saturationPercent);
    }

    lilv_node_free (label);
    lilv_nodes_free (presets);
    lilv_node_free (presetClass);
}

// Each parameter is a control input, which every host shows, records and keeps, described from
// the parameter table; none is offered a second time as a patch property.
TEST_F (Lv2Host, ParametersAreControlInputsFromTheTable)
{
    auto* input = lilv_new_uri (lilv.world, LV2_CORE__InputPort);
    auto* control = lilv_new_uri (lilv.world, LV2_CORE__ControlPort);
    for (const auto& spec : corvalisk::parameterTable)
    {
        SCOPED_TRACE (spec.id);
        auto* symbol = lilv_new_string (lilv.world, spec.id);
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, symbol);
        lilv_node_free (symbol);
        ASSERT_NE (port, nullptr);
        EXPECT_TRUE (lilv_port_is_a (plugin, port, input) && lilv_port_is_a (plugin, port, control));
        auto* name = lilv_port_get_name (plugin, port);
        EXPECT_STREQ (lilv_node_as_string (name), spec.name);
        LilvNode *fallback = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range (plugin, port, &fallback, &minimum, &maximum);
        ASSERT_TRUE (fallback != nullptr && minimum != nullptr && maximum != nullptr);
        EXPECT_EQ (lilv_node_as_float (fallback), spec.defaultValue);
        EXPECT_EQ (lilv_node_as_float (minimum), spec.minimum);
        EXPECT_EQ (lilv_node_as_float (maximum), spec.maximum);
        for (auto* node : { name, fallback, minimum, maximum })
            lilv_node_free (node);
    }
    auto* writable = lilv_new_uri (lilv.world, LV2_PATCH__writable);
    EXPECT_EQ (lilv_world_find_nodes (lilv.world, lilv_plugin_get_uri (plugin), writable, nullptr), nullptr);
    for (auto* node : { input, control, writable })
        lilv_node_free (node);
}

// The processor follows the host's control ports: block for block what the linked processor
// computes with those settings, and what the plug-in saves.
TEST_F (Lv2Host, TheProcessorFollowsTheControlPorts)
{
    Lv2Instance lv2 (plugin, 48000.0, 256);
    ASSERT_NE (lv2.instance, nullptr);
    CorvaliskAudioProcessor linked;
    prepare (linked, 48000.0, 2, 256);
    juce::MidiBuffer midi;

    for (const auto& preset : { corvalisk::factoryPresets[3], corvalisk::factoryPresets[6] })
    {
        SCOPED_TRACE (preset.name);
        lv2.controls = { preset.frequencyHz, preset.q, preset.parallelPercent, preset.saturationPercent };
        for (size_t row = 0; row < lv2.controls.size(); ++row)
            setParameter (linked, corvalisk::parameterTable[row].id, lv2.controls[row]);
        for (int block = 0, n = 0; block < 40; ++block)
        {
            for (int i = 0; i < 256; ++i, ++n)
                for (int ch = 0; ch < 2; ++ch)
                    lv2.input.setSample (ch, i, 0.5f * (float) std::sin (0.03 * n + ch));
            juce::AudioBuffer<float> expected;
            expected.makeCopyOf (lv2.input);
            lv2.run (256);
            linked.processBlock (expected, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    ASSERT_TRUE (sameBits (lv2.output.getSample (ch, i), expected.getSample (ch, i)))
                        << "block " << block << " channel " << ch << " sample " << i;
        }
        expectStateSets (lv2.savedStateChunk(), preset.frequencyHz, preset.q, preset.parallelPercent,
                         preset.saturationPercent);
    }
}

namespace
{
/** The plug-in as Qtractor keeps it in a session: its LV2 state (lilv's Turtle, compressed as Qt
    does), and values of ports by index and name. */
struct QtractorPlugin
{
    juce::String state;
    std::vector<std::tuple<uint32_t, juce::String, float>> params;
};

QtractorPlugin qtractorPlugin (const juce::File& session)
{
    QtractorPlugin plugin;
    const auto xml = juce::XmlDocument::parse (session);
    const std::function<const juce::XmlElement*(const juce::XmlElement&)> find = [&] (const juce::XmlElement& e)
    {
        if (e.hasTagName ("plugin"))
            return &e;
        for (auto* child : e.getChildIterator())
            if (const auto* found = find (*child))
                return found;
        return static_cast<const juce::XmlElement*> (nullptr);
    };
    const auto* element = xml != nullptr ? find (*xml) : nullptr;
    if (element == nullptr)
        return plugin;
    for (auto* config : element->getChildByName ("configs")->getChildIterator())
        if (config->getStringAttribute ("key") == "urn:qtractor:state#key")
        {
            juce::MemoryOutputStream packed;
            juce::Base64::convertFromBase64 (packed, config->getAllSubText().removeCharacters (" \n\t\r"));
            juce::MemoryInputStream zlib (static_cast<const char*> (packed.getData()) + 4, packed.getDataSize() - 4,
                                          false); // after qCompress's length
            juce::GZIPDecompressorInputStream text (&zlib, false, juce::GZIPDecompressorInputStream::zlibFormat);
            plugin.state = text.readEntireStreamAsString();
        }
    for (auto* param : element->getChildByName ("params")->getChildIterator())
        plugin.params.emplace_back ((uint32_t) param->getIntAttribute ("index"), param->getStringAttribute ("name"),
                                    param->getAllSubText().getFloatValue());
    return plugin;
}

/** Saves the plug-in as a host does, and opens that in another instance, which then runs. */
void saveAndReopen (const LilvPlugin* plugin, Lv2Instance& saved, Lv2Instance& reopened)
{
    auto* state = saved.saveAsHost (plugin);
    reopened.restoreAsHost (state);
    lilv_state_free (state);
    reopened.run (512);
}

/** Qtractor's values of ports after the state: by index, or by name where the port there has
    another name now. */
void restoreAsQtractor (const QtractorPlugin& saved, const LilvPlugin* plugin, Lv2Instance& lv2)
{
    for (const auto& [index, name, value] : saved.params)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, index);
        const auto nameOf = [plugin] (const LilvPort* p)
        {
            auto* node = lilv_port_get_name (plugin, p);
            const juce::String text (lilv_node_as_string (node));
            lilv_node_free (node);
            return text;
        };
        if (port == nullptr || nameOf (port) != name)
            for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
                if (nameOf (lilv_plugin_get_port_by_index (plugin, i)) == name)
                    port = lilv_plugin_get_port_by_index (plugin, i);
        if (port != nullptr)
            if (const auto row = parameterRow (lilv_node_as_string (lilv_port_get_symbol (plugin, port))); row >= 0)
                lv2.controls[(size_t) row] = value;
    }
}
} // namespace

// Sessions saved with 0.1.0, whose plug-in had no control ports: as each host restores them, the
// plug-in keeps their settings though the host's new ports stand at their defaults; the first
// port the host then moves changes that parameter alone. And a session saved now restores both.
TEST_F (Lv2Host, SessionsKeepTheirSettings)
{
    const juce::File sessions (CORVALISK_TEST_SESSIONS);
    const auto& bassGrowl = corvalisk::factoryPresets[3]; // the settings the sessions hold

    for (const auto* host : { "jalv", "Qtractor" })
    {
        SCOPED_TRACE (host);
        Lv2Instance lv2 (plugin, 48000.0, 512);
        ASSERT_NE (lv2.instance, nullptr);
        lv2.run (512); // the plug-in was running before the session was opened
        const auto isJalv = juce::String (host) == "jalv";
        const auto qtractor = qtractorPlugin (sessions.getChildFile ("qtractor-0.1.0.qtr"));
        auto* state = isJalv ? lilv_state_new_from_file (
                                   lilv.world, &lv2.mapFeatureData, nullptr,
                                   sessions.getChildFile ("jalv-0.1.0/state.ttl").getFullPathName().toRawUTF8())
                             : lilv_state_new_from_string (lilv.world, &lv2.mapFeatureData, qtractor.state.toRawUTF8());
        ASSERT_NE (state, nullptr);
        lv2.restoreAsHost (state);
        lilv_state_free (state);
        if (! isJalv)
            restoreAsQtractor (qtractor, plugin, lv2);
        EXPECT_EQ (lv2.controls, defaultControls());

        for (int block = 0; block < 4; ++block)
            lv2.run (512);
        expectStateSets (lv2.savedStateChunk(), bassGrowl.frequencyHz, bassGrowl.q, bassGrowl.parallelPercent,
                         bassGrowl.saturationPercent);
        lv2.controls[1] = 4.0f;
        lv2.run (512);
        expectStateSets (lv2.savedStateChunk(), bassGrowl.frequencyHz, 4.0f, bassGrowl.parallelPercent,
                         bassGrowl.saturationPercent);

        // Saved again and reopened: the host keeps its ports where they were, the plug-in its settings.
        Lv2Instance reopened (plugin, 48000.0, 512);
        saveAndReopen (plugin, lv2, reopened);
        EXPECT_EQ (reopened.controls, lv2.controls);
        expectStateSets (reopened.savedStateChunk(), bassGrowl.frequencyHz, 4.0f, bassGrowl.parallelPercent,
                         bassGrowl.saturationPercent);
    }

    // A session saved now holds the settings in the host's ports too.
    const auto& mixAir = corvalisk::factoryPresets[6];
    Lv2Instance lv2 (plugin, 48000.0, 512);
    lv2.controls = { mixAir.frequencyHz, mixAir.q, mixAir.parallelPercent, mixAir.saturationPercent };
    lv2.run (512);
    Lv2Instance reopened (plugin, 48000.0, 512);
    saveAndReopen (plugin, lv2, reopened);
    EXPECT_EQ (reopened.controls, lv2.controls);
    expectStateSets (reopened.savedStateChunk(), mixAir.frequencyHz, mixAir.q, mixAir.parallelPercent,
                     mixAir.saturationPercent);
}

// Two builds of Corvalisk in one host process, the VST3 and the LV2, and the VST3 bundle from a
// second path (a second copy of the module): none binds to another's code, and each processes
// exactly as it does alone, block for block beside the others.
TEST_F (SharedProcess, EveryBuildLoadedTogetherProcessesAsAlone)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    Lv2Instance lv2 (plugin, sampleRate, blockSize);
    ASSERT_NE (lv2.instance, nullptr);

    juce::TemporaryFile folder;
    const auto copy = folder.getFile().getChildFile (builtVst3Bundle().getFileName());
    ASSERT_TRUE (builtVst3Bundle().copyDirectoryTo (copy));
    std::unique_ptr<juce::AudioPluginInstance> vst3s[] = { loadVst3 (builtVst3Bundle(), sampleRate, blockSize),
                                                           loadVst3 (copy, sampleRate, blockSize) };
    for (auto& vst3 : vst3s)
    {
        ASSERT_NE (vst3, nullptr);
        vst3->setRateAndBufferSizeDetails (sampleRate, blockSize);
        vst3->prepareToPlay (sampleRate, blockSize);
    }

    CorvaliskAudioProcessor alone;
    prepare (alone, sampleRate, 2, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0, n = 0; block < 100; ++block)
    {
        for (int i = 0; i < blockSize; ++i, ++n)
            for (int ch = 0; ch < 2; ++ch)
                lv2.input.setSample (ch, i, 0.6f * (float) std::sin (0.157 * n + ch) * (block % 10 < 5 ? 1.0f : 0.1f));

        juce::AudioBuffer<float> expected, first, second;
        expected.makeCopyOf (lv2.input);
        first.makeCopyOf (lv2.input);
        second.makeCopyOf (lv2.input);
        lv2.run (blockSize);
        vst3s[0]->processBlock (first, midi);
        vst3s[1]->processBlock (second, midi);
        alone.processBlock (expected, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const auto what =
                    "block " + juce::String (block) + ", channel " + juce::String (ch) + ", sample " + juce::String (i);
                ASSERT_TRUE (sameBits (lv2.output.getSample (ch, i), expected.getSample (ch, i))) << "LV2, " << what;
                ASSERT_TRUE (sameBits (first.getSample (ch, i), expected.getSample (ch, i))) << "VST3, " << what;
                ASSERT_TRUE (sameBits (second.getSample (ch, i), expected.getSample (ch, i))) << "VST3 copy, " << what;
            }
    }
    for (auto& vst3 : vst3s)
        vst3->releaseResources();
}
