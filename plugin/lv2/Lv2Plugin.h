#pragma once

#include "plugin/lv2/HostValues.h"
#include "plugin/lv2/Lv2Ports.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>

namespace corvalisk::lv2
{

/** The data of the host's feature with this URI, or null where the host gives none. */
template <typename Data> Data featureData (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return static_cast<Data> ((*feature)->data);
    return nullptr;
}

/** The plug-in as an LV2 host runs it: the processor between the host's ports and its state. */
class PluginInstance
{
public:
    PluginInstance (double sampleRate, int maxBlockSize, const LV2_URID_Map&);
    ~PluginInstance();

    void connect (uint32_t port, void* data) noexcept;
    void activate();
    void deactivate();
    void run (uint32_t numFrames) noexcept;

    LV2_State_Status save (LV2_State_Store_Function, LV2_State_Handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function, LV2_State_Handle);

    juce::AudioProcessor& getProcessor() noexcept { return *processor; }
    juce::RangedAudioParameter& parameter (size_t row) const noexcept { return *parameters[row]; }
    /** The parameter's value in its own units, as a control port carries it. */
    float valueOf (size_t row) const noexcept;

    /** A control input's value as the host tells the UI: followed at once where it is a change,
        so that the editor agrees with the host's controls even while the host runs nothing. */
    void followHostValue (size_t row, float value);
    /** The editor has sent the host this value for the port. */
    void sentToHost (size_t row, float value) noexcept;

    /** Tells the parameters' listeners (the editor) of the values taken from the host since the
        last call: they are taken without the listeners, which lock and allocate, as the audio
        thread takes them. Message thread. */
    void announceHostValues();
    /** True on a thread while it announces values from the host: no edits to report. */
    static bool isFollowingHost() noexcept;

private:
    struct Framework;

    void follow (size_t row, float value) noexcept;
    void process (uint32_t offset, uint32_t numFrames) noexcept;

    std::unique_ptr<Framework> framework; // first in, last out: the processor needs it
    std::unique_ptr<juce::AudioProcessor> processor;
    std::array<juce::RangedAudioParameter*, parameterTable.size()> parameters {};
    std::array<std::atomic<float>*, parameterTable.size()> signalPathValues {}; // what the signal path reads
    std::array<std::atomic<bool>, parameterTable.size()> unannounced {};
    LV2_URID stateKeyUrid, stringUrid;
    double sampleRate;
    int maxBlockSize;

    std::array<float*, 2> inputs {}, outputs {};
    std::array<const float*, parameterTable.size()> parameterPorts {};
    float* latency = nullptr;
    const float* freeWheeling = nullptr;
    const float* enabled = nullptr;

    HostValues hostValues;
    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer noMidi;
};

} // namespace corvalisk::lv2
