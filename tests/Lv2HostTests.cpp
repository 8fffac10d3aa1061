// Loads the built LV2 bundle through lilv, the reference LV2 host library, by its URI.

#include "tests/TestSupport.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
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
} // namespace

TEST (Lv2Host, FindsThePluginByItsAbsoluteUri)
{
    LilvSession lilv;
    const auto* plugin = lilv.plugin (CORVALISK_LV2_URI);
    ASSERT_NE (plugin, nullptr) << CORVALISK_LV2_URI;
    auto* name = lilv_plugin_get_name (plugin);
    EXPECT_STREQ (lilv_node_as_string (name), "CORVALISK");
    lilv_node_free (name);
}

// Runs the plug-in in lilv with its default settings and compares with the linked processor.
TEST (Lv2Host, ProcessesLikeTheLinkedProcessor)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    LilvSession lilv;
    const auto* plugin = lilv.plugin (CORVALISK_LV2_URI);
    ASSERT_NE (plugin, nullptr);

    UridMap uridMap;
    LV2_URID_Map mapFeatureData { &uridMap, UridMap::map };
    const int32_t maxBlock = blockSize, minBlock = 1;
    const float rate = (float) sampleRate;
    const auto intType = UridMap::map (&uridMap, LV2_ATOM__Int), floatType = UridMap::map (&uridMap, LV2_ATOM__Float);
    LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&uridMap, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType,
          &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&uridMap, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType,
          &minBlock },
        { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&uridMap, "http://lv2plug.in/ns/ext/parameters#sampleRate"),
          sizeof (float), floatType, &rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    LV2_Feature mapFeature { LV2_URID__map, &mapFeatureData };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    auto* instance = lilv_plugin_instantiate (plugin, sampleRate, features);
    ASSERT_NE (instance, nullptr);

    juce::AudioBuffer<float> input (2, blockSize), output (2, blockSize);
    alignas (8) std::array<char, 8192> atomIn {}, atomOut {};
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    const auto sequenceType = UridMap::map (&uridMap, LV2_ATOM__Sequence);
    const auto chunkType = UridMap::map (&uridMap, LV2_ATOM__Chunk);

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
        ASSERT_NE (data, nullptr) << "unexpected port " << symbol;
        lilv_instance_connect_port (instance, port, data);
    }

    CorvaliskAudioProcessor linked;
    prepare (linked, sampleRate, 2, blockSize);
    lilv_instance_activate (instance);
    juce::MidiBuffer midi;

    for (int block = 0, n = 0; block < 100; ++block)
    {
        for (int i = 0; i < blockSize; ++i, ++n)
            for (int ch = 0; ch < 2; ++ch)
                input.setSample (ch, i, 0.6f * (float) std::sin (0.157 * n + ch));

        // An empty event sequence in, room for the plug-in's events out.
        *reinterpret_cast<LV2_Atom_Sequence*> (atomIn.data()) = { { sizeof (LV2_Atom_Sequence_Body), sequenceType },
                                                                  { 0, 0 } };
        *reinterpret_cast<LV2_Atom*> (atomOut.data()) = { (uint32_t) (atomOut.size() - sizeof (LV2_Atom)), chunkType };

        juce::AudioBuffer<float> expected;
        expected.makeCopyOf (input);
        lilv_instance_run (instance, blockSize);
        linked.processBlock (expected, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_TRUE (sameBits (output.getSample (ch, i), expected.getSample (ch, i)))
                    << "block " << block << " channel " << ch << " sample " << i;
    }

    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
}
