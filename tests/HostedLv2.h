#pragma once

// The built LV2 bundle in lilv, the reference LV2 host library, as hosts run it: an instance with
// the features and ports it needs, and its state saved and restored as hosts do.

#include "engine/Parameters.h"
#include "tests/TestSupport.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace corvalisk::test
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

inline int parameterRow (const juce::String& symbol)
{
    for (size_t row = 0; row < corvalisk::parameterTable.size(); ++row)
        if (symbol == corvalisk::parameterTable[row].id)
            return (int) row;
    return -1;
}

inline std::array<float, corvalisk::parameterTable.size()> defaultControls()
{
    std::array<float, corvalisk::parameterTable.size()> values {};
    for (size_t row = 0; row < values.size(); ++row)
        values[row] = corvalisk::parameterTable[row].defaultValue;
    return values;
}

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

/** A test of the built plug-in in lilv: the world with the build's bundle, and the plug-in in it. */
class BuiltLv2 : public testing::Test
{
protected:
    void SetUp() override { ASSERT_NE (plugin, nullptr) << CORVALISK_LV2_URI; }

    LilvSession lilv;
    const LilvPlugin* plugin = lilv.plugin (CORVALISK_LV2_URI);
};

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
            if (const auto row = parameterRow (symbol); row >= 0)
                data = &controls[(size_t) row];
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

    /** Runs one block from input to output. */
    void run (int numSamples) { lilv_instance_run (instance, (uint32_t) numSamples); }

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
    /** The parameters' control ports, in the table's order, as a host holds them. */
    std::array<float, corvalisk::parameterTable.size()> controls = defaultControls();

    /** Restores a state as hosts do: the plug-in's state, then the port values the state holds. */
    void restoreAsHost (const LilvState* state)
    {
        struct Target
        {
            Lv2Instance& lv2;
            LV2_URID floatType;
        } target { *this, map (LV2_ATOM__Float) };
        auto setPortValue = [] (const char* symbol, void* data, const void* value, uint32_t size, uint32_t type)
        {
            auto& t = *static_cast<Target*> (data);
            if (const auto row = parameterRow (symbol); row >= 0 && size == sizeof (float) && type == t.floatType)
                t.lv2.controls[(size_t) row] = *static_cast<const float*> (value);
        };
        lilv_state_restore (state, instance, setPortValue, &target, 0, features);
    }

    /** What a host saves of the plug-in: its state and its ports' values. */
    LilvState* saveAsHost (const LilvPlugin* plugin)
    {
        auto portValue = [] (const char* symbol, void* data, uint32_t* size, uint32_t* type) -> const void*
        {
            auto& lv2 = *static_cast<Lv2Instance*> (data);
            const auto row = parameterRow (symbol);
            *size = sizeof (float);
            *type = lv2.map (LV2_ATOM__Float);
            return row >= 0 ? &lv2.controls[(size_t) row] : nullptr;
        };
        return lilv_state_new_from_instance (plugin, instance, &mapFeatureData, nullptr, nullptr, nullptr, nullptr,
                                             portValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
    }

private:
    std::vector<LV2_Options_Option> options;
    int32_t maxBlock, minBlock = 1;
    float rate;
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
};

} // namespace corvalisk::test
