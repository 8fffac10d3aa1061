// Loads the built LV2 bundle through lilv, the reference LV2 host library, by its URI.

#include "presets/FactoryPresets.h"
#include "tests/HostedBundle.h"
#include "tests/TestSupport.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <map>
#include <string>

using namespace corvalisk::test;

namespace
{
struct UridMap
{
    std::map<std::string, LV2_URID> ids;

    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<UridMap*> (handle)->ids;
        return ids.emplace (uri, (LV2_URID) ids.size() + 1).first->second;
    }
};

struct LilvSession
{
    LilvSession()
    {
        auto* path = lilv_new_string (
            world, juce::File (CORVALISK_LV2_BUNDLE).getParentDirectory().getFullPathName().toRawUTF8());
        lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path);
        lilv_node_free (path);
        lilv_world_load_all (world);
    }
    ~LilvSession() { lilv_world_free (world); }

    LilvSession (const LilvSession&) = delete;
    LilvSession& operator= (const LilvSession&) = delete;

    LilvSession (LilvSession&&) = delete;
    LilvSession& operator= (LilvSession&&) = delete;

    const LilvPlugin* plugin (const char* uri) const
    {
        auto* node = lilv_new_uri (world, uri);
        const auto* found = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
        lilv_node_free (node);
        return found;
    }

    LilvWorld* world = lilv_world_new();
};

TEST (Lv2Host, FindsThePluginByItsAbsoluteUri)
{
    LilvSession lilv;
    const auto* plugin = lilv.plugin (CORVALISK_LV2_URI);
    ASSERT_NE (plugin, nullptr) << CORVALISK_LV2_URI;
    auto* name = lilv_plugin_get_name (plugin);
    EXPECT_STREQ (lilv_node_as_string (name), "CORVALISK");
    lilv_node_free (name);
}

/** An instance of the plug-in in lilv, with the features and ports it needs, activated. */
class Lv2Instance
{
public:
    Lv2Instance (const LilvPlugin* plugin, double sampleRate, int blockSize)
        : input (2, blockSize)
        , output (2, blockSize)
        , maxBlock (blockSize)
        , rate ((float) sampleRate)
    {
        const auto intType = map (LV2_ATOM__Int), floatType = map (LV2_ATOM__Float);
        options = {
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock },
            { LV2_OPTIONS_INSTANCE, 0, map ("http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float),
              floatType, &rate },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        optionsFeature.data = options.data();
        instance = lilv_plugin_instantiate (plugin, sampleRate, features);
        if (instance == nullptr)
            return;

        for (uint32_t port = 0; port < lilv_plugin_get_num_ports (plugin); ++port)
        {
            const auto* p = lilv_plugin_get_port_by_index (plugin, port);
            const juce::String symbol (lilv_node_as_string (lilv_port_get_symbol (plugin, p)));
            void* data = nullptr;
            if (symbol == "in")
                data = atomIn.data();
            else if (symbol == "out")
                data = atomOut.data();
            else if (symbol == "latency")
                data = &latency;
            else if (symbol == "freeWheeling")
                data = &freeWheeling;
            else if (symbol == "enabled")
                data = &enabled;
            else if (port < 4)
                data = port < 2 ? input.getWritePointer ((int) port) : output.getWritePointer ((int) port - 2);
            EXPECT_NE (data, nullptr) << "unexpected port " << symbol;
            lilv_instance_connect_port (instance, port, data);
        }
        lilv_instance_activate (instance);
    }

    ~Lv2Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    Lv2Instance (const Lv2Instance&) = delete;
    Lv2Instance& operator= (const Lv2Instance&) = delete;
    Lv2Instance (Lv2Instance&&) = delete;
    Lv2Instance& operator= (Lv2Instance&&) = delete;

    LV2_URID map (const char* uri) { return UridMap::map (&uridMap, uri); }

    /** Runs one block from input to output, with an empty event sequence in. */
    void run (int numSamples)
    {
        *reinterpret_cast<LV2_Atom_Sequence*> (
            atomIn.data()) = { { sizeof (LV2_Atom_Sequence_Body), map (LV2_ATOM__Sequence) }, { 0, 0 } };
        *reinterpret_cast<LV2_Atom*> (atomOut.data()) = { (uint32_t) (atomOut.size() - sizeof (LV2_Atom)),
                                                          map (LV2_ATOM__Chunk) };
        lilv_instance_run (instance, (uint32_t) numSamples);
    }

    /** The plug-in's state chunk, as it saves it for a host through the LV2 state interface. */
    juce::MemoryBlock savedStateChunk()
    {
        const auto* state =
            static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        struct Saved
        {
            LV2_URID key;
            juce::String text;
        } saved { map ("urn:mondevolti:corvalisk:StateString"), {} };
        auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t, uint32_t)
        {
            auto& s = *static_cast<Saved*> (handle);
            if (key == s.key)
                s.text = juce::String::fromUTF8 (static_cast<const char*> (value), (int) size - 1);
            return LV2_STATE_SUCCESS;
        };
        state->save (lilv_instance_get_handle (instance), store, &saved, LV2_STATE_IS_POD, features);
        juce::MemoryBlock chunk;
        chunk.fromBase64Encoding (saved.text);
        return chunk;
    }

    UridMap uridMap;
    LV2_URID_Map mapFeatureData { &uridMap, UridMap::map };
    LV2_Feature mapFeature { LV2_URID__map, &mapFeatureData };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[4] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
    LilvInstance* instance = nullptr;
    juce::AudioBuffer<float> input, output;

private:
    std::vector<LV2_Options_Option> options;
    int32_t maxBlock, minBlock = 1;
    float rate;
    alignas (8) std::array<char, 8192> atomIn {}, atomOut {};
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
};
} // namespace

// Runs the plug-in in lilv with its default settings and compares with the linked processor.
TEST (Lv2Host, ProcessesLikeTheLinkedProcessor)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    LilvSession lilv;
    const auto* plugin = lilv.plugin (CORVALISK_LV2_URI);
    ASSERT_NE (plugin, nullptr);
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
TEST (Lv2Host, NonFiniteInputNeverComesOut)
{
    LilvSession lilv;
    const auto* plugin = lilv.plugin (CORVALISK_LV2_URI);
    ASSERT_NE (plugin, nullptr);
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
TEST (Lv2Host, ListsAndAppliesTheFactoryPresets)
{
    LilvSession lilv;
    const auto* plugin = lilv.plugin (CORVALISK_LV2_URI);
    ASSERT_NE (plugin, nullptr);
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
        lilv_state_restore (state, lv2.instance, nullptr, nullptr, 0, lv2.features);
        lilv_state_free (state);

        const auto chunk = lv2.savedStateChunk();
        expectStateSets (chunk, preset.frequencyHz, preset.q, preset.parallelPercent, preset.saturationPercent);
    }

    lilv_node_free (label);
    lilv_nodes_free (presets);
    lilv_node_free (presetClass);
}

// Two builds of Corvalisk in one host process, the VST3 and the LV2, and the VST3 bundle from a
// second path (a second copy of the module): none binds to another's code, and each processes
// exactly as it does alone, block for block beside the others.
TEST (SharedProcess, EveryBuildLoadedTogetherProcessesAsAlone)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    LilvSession lilv;
    const auto* plugin = lilv.plugin (CORVALISK_LV2_URI);
    ASSERT_NE (plugin, nullptr);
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
