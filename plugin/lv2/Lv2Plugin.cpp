// The LV2 plug-in: the processor behind control ports that every host shows, records and saves.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1 // the framework's message thread below needs its window system

#include "plugin/lv2/Lv2Plugin.h"

#include "plugin/PluginProcessor.h"

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>

#include <cmath>
#include <cstring>

namespace corvalisk::lv2
{
namespace
{
// One flag per thread: while the message thread announces the host's values, a change made on
// another thread still counts as an edit.
thread_local bool followingHost = false;

uint32_t nowMs() noexcept
{
    return juce::Time::getMillisecondCounter();
}
} // namespace

/** The framework's message loop, on a thread of its own until a UI lends it the host's. */
struct PluginInstance::Framework
{
    // The initialiser comes first so that the message manager exists before the thread that runs
    // it, and is still there when the thread is released. The thread is shared by all instances in
    // the process.
    juce::ScopedJuceInitialiser_GUI initialiser;
    juce::SharedResourcePointer<juce::MessageThread> messageThread;
};

// The framework member is built before this body takes the message manager's lock. A block size
// under 1 is raised to 1, because run advances by at most that many frames and would not end with
// 0.
PluginInstance::PluginInstance (double rate, int blockSize, const LV2_URID_Map& map)
    : framework (std::make_unique<Framework>())
    , stateKeyUrid (map.map (map.handle, stateKey))
    , stringUrid (map.map (map.handle, LV2_ATOM__String))
    , sampleRate (rate)
    , maxBlockSize (juce::jmax (1, blockSize))
{
    // Hosts make and destroy plug-ins on threads of their own, while the processor's timers run
    // on the message thread: that thread waits meanwhile, so no timer runs on a half-made or
    // half-destroyed processor.
    const juce::MessageManagerLock messageThreadWaits;
    // The processor's base constructor picks this type up, so it is set just before and cleared
    // just after; otherwise a processor made later on this thread would take itself for an LV2
    // one.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    auto corvalisk = std::make_unique<CorvaliskAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    // Parameters are found by position but the signal path's values by id, so the processor must
    // add its parameters in the table's order. Otherwise a row would pair one parameter with
    // another's value.
    for (size_t row = 0; row < parameters.size(); ++row)
    {
        parameters[row] = dynamic_cast<juce::RangedAudioParameter*> (corvalisk->getParameters()[(int) row]);
        signalPathValues[row] = corvalisk->apvts.getRawParameterValue (parameterTable[row].id);
    }
    processor = std::move (corvalisk);
    processor->enableAllBuses();
}

PluginInstance::~PluginInstance()
{
    const juce::MessageManagerLock messageThreadWaits;
    // Destroyed here, under the lock. Left to the member's own destruction, it would go after the
    // lock had been released.
    processor.reset();
}

// Keeps the host's pointers without reading through them; run does that, and takes a null one as
// an unconnected port. A parameter port maps to its table row, so port 5 is row 1, as the
// parameters start at port 4.
void PluginInstance::connect (uint32_t port, void* data) noexcept
{
    auto* samples = static_cast<float*> (data);
    if (port == audioInputPorts[0] || port == audioInputPorts[1])
        inputs[port - audioInputPorts[0]] = samples;
    else if (port == audioOutputPorts[0] || port == audioOutputPorts[1])
        outputs[port - audioOutputPorts[0]] = samples;
    else if (const auto row = parameterOfPort (port); row >= 0)
        parameterPorts[(size_t) row] = samples;
    else if (port == latencyPort)
        latency = samples;
    else if (port == freeWheelingPort)
        freeWheeling = samples;
    else if (port == enabledPort)
        enabled = samples;
}

void PluginInstance::activate()
{
    // Allocated here for the largest block, so that run can work in it without allocating.
    scratch.setSize (2, maxBlockSize);
    processor->setRateAndBufferSizeDetails (sampleRate, maxBlockSize);
    processor->prepareToPlay (sampleRate, maxBlockSize);
}

void PluginInstance::deactivate()
{
    processor->releaseResources();
}

// Control inputs are read once per call, ahead of the audio, so their values hold for the whole of
// it. A call with 0 frames processes no audio but still follows the ports and reports the latency.
void PluginInstance::run (uint32_t numFrames) noexcept
{
    const auto now = nowMs();
    for (size_t row = 0; row < parameterPorts.size(); ++row)
        if (const auto* port = parameterPorts[row]; port != nullptr && hostValues.isChange (row, *port, now))
            follow (row, *port);

    processor->setNonRealtime (freeWheeling != nullptr && *freeWheeling > 0.5f);
    // The processor was prepared for maxBlockSize frames, so a longer run is cut up: with a limit
    // of 512, 1000 frames become 512 at offset 0 and 488 at offset 512.
    for (uint32_t done = 0; done < numFrames;)
    {
        const auto frames = juce::jmin (numFrames - done, (uint32_t) maxBlockSize);
        process (done, frames);
        done += frames;
    }
    if (latency != nullptr)
        *latency = (float) processor->getLatencySamples();
}

void PluginInstance::process (uint32_t offset, uint32_t numFrames) noexcept
{
    // Both inputs are copied before any output is written, because an LV2 host may pass the same
    // buffer for an input and an output. An unconnected input counts as silence.
    for (int channel = 0; channel < 2; ++channel)
    {
        if (const auto* input = inputs[(size_t) channel]; input != nullptr)
            scratch.copyFrom (channel, 0, input + offset, (int) numFrames);
        else
            scratch.clear (channel, 0, (int) numFrames);
    }

    // This buffer refers to the scratch memory and has just this slice's length, so the processor
    // sees no stale frames after a short slice.
    juce::AudioBuffer<float> block (scratch.getArrayOfWritePointers(), 2, (int) numFrames);
    // An unconnected port means enabled. The bypass goes through the processor too, not straight
    // from input to output.
    if (enabled == nullptr || *enabled > 0.5f)
        processor->processBlock (block, noMidi);
    else
        processor->processBlockBypassed (block, noMidi);

    for (int channel = 0; channel < 2; ++channel)
        if (auto* output = outputs[(size_t) channel]; output != nullptr)
            std::memcpy (output + offset, block.getReadPointer (channel), numFrames * sizeof (float));
}

LV2_State_Status PluginInstance::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    juce::MemoryBlock chunk;
    processor->getStateInformation (chunk);
    const auto text = chunk.toBase64Encoding();
    // The size counts the closing zero, which the string's own byte count leaves out. Being plain
    // text, the value can be copied as bytes and moved between machines, as the two flags declare.
    return (LV2_State_Status) store (handle, stateKeyUrid, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, stringUrid,
                                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status PluginInstance::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const auto* text = static_cast<const char*> (retrieve (handle, stateKeyUrid, &size, &type, &flags));
    if (text == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;
    if (type != stringUrid)
        return LV2_STATE_ERR_BAD_TYPE;

    juce::MemoryBlock chunk;
    // Reading stops at a zero or at the size the host gave, whichever comes first, so text stored
    // without a closing zero is not overrun.
    chunk.fromBase64Encoding (juce::String::fromUTF8 (text, (int) strnlen (text, size)));
    processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
    // The ports may still hold values from before the restore. Without this the next run could
    // take them for changes and overwrite the state just loaded.
    hostValues.takeNextAsBaseline();
    return LV2_STATE_SUCCESS;
}

float PluginInstance::valueOf (size_t row) const noexcept
{
    return parameters[row]->convertFrom0to1 (parameters[row]->getValue());
}

// Shares its record of seen values with run, so whichever of the two meets a change first follows
// it and the other then finds nothing new.
void PluginInstance::followHostValue (size_t row, float value)
{
    if (hostValues.isChange (row, value, nowMs()))
        follow (row, value);
}

void PluginInstance::sentToHost (size_t row, float value) noexcept
{
    hostValues.expectEcho (row, value, nowMs());
}

void PluginInstance::announceHostValues()
{
    const juce::ScopedValueSetter<bool> following (followingHost, true);
    // Each flag is cleared before its value is sent, so a value arriving meanwhile sets it again
    // and is announced by the next call rather than lost.
    for (size_t row = 0; row < parameters.size(); ++row)
        if (unannounced[row].exchange (false))
            parameters[row]->sendValueChangedMessageToListeners (parameters[row]->getValue());
}

bool PluginInstance::isFollowingHost() noexcept
{
    return followingHost;
}

// Both the audio thread's run and the UI's followHostValue end here. NaN and infinities are
// dropped, and a value that lands on the parameter's present grid step changes nothing. The flag
// is raised last, so whoever finds it set reads the new value.
void PluginInstance::follow (size_t row, float value) noexcept
{
    if (! std::isfinite (value))
        return;
    auto& target = *parameters[row];
    const auto normalised = target.convertTo0to1 (value); // within the range, on its grid
    if (target.getValue() == normalised)
        return;
    // The parameter's own value, and the signal path's as the framework's listener would write it.
    target.setValue (normalised);
    signalPathValues[row]->store (target.convertFrom0to1 (target.getValue()));
    unannounced[row] = true;
}

namespace
{
/** The host's largest block, where it gives it as a whole number. */
int maxBlockLengthOption (const LV2_Options_Option* options, const LV2_URID_Map& map)
{
    const auto key = map.map (map.handle, LV2_BUF_SIZE__maxBlockLength);
    const auto intType = map.map (map.handle, LV2_ATOM__Int), longType = map.map (map.handle, LV2_ATOM__Long);
    // The host's array ends with an option whose key is 0. Type and size must both fit before the
    // value is read as that integer; an absent or differently typed option gives 0, which
    // instantiate refuses.
    for (auto* option = options; option != nullptr && option->key != 0; ++option)
        if (option->key == key && option->value != nullptr)
        {
            if (option->type == intType && option->size == sizeof (int32_t))
                return *static_cast<const int32_t*> (option->value);
            if (option->type == longType && option->size == sizeof (int64_t))
                return (int) *static_cast<const int64_t*> (option->value);
        }
    return 0;
}

PluginInstance* instanceOf (LV2_Handle handle)
{
    return static_cast<PluginInstance*> (handle);
}

// A null return tells the host that no instance was made. That happens without the URID map, which
// the state's keys need, or without a positive largest block, which sizes the scratch buffer.
LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features)
{
    const auto* map = featureData<const LV2_URID_Map*> (features, LV2_URID__map);
    if (map == nullptr)
        return nullptr;
    const auto maxBlock =
        maxBlockLengthOption (featureData<const LV2_Options_Option*> (features, LV2_OPTIONS__options), *map);
    if (maxBlock <= 0)
        return nullptr;
    return new PluginInstance (sampleRate, maxBlock, *map);
}

const void* extensionData (const char* uri)
{
    // Static, as the host keeps using the pointer after this call returns. The two functions only
    // turn the host's handle back into the instance and pass the call on.
    static const LV2_State_Interface state {
        [] (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle stateHandle, uint32_t,
            const LV2_Feature* const*) { return instanceOf (handle)->save (store, stateHandle); },
        [] (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle stateHandle, uint32_t,
            const LV2_Feature* const*) { return instanceOf (handle)->restore (retrieve, stateHandle); },
    };
    return std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}
} // namespace

} // namespace corvalisk::lv2

// Hosts ask for index 0, 1 and so on until they get null, so the library offers exactly one
// plug-in. The descriptor is static because the host holds on to it, and its last call deletes
// what instantiate made.
extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    using namespace corvalisk::lv2;
    static const LV2_Descriptor descriptor {
        pluginUri,
        instantiate,
        [] (LV2_Handle handle, uint32_t port, void* data) { instanceOf (handle)->connect (port, data); },
        [] (LV2_Handle handle) { instanceOf (handle)->activate(); },
        [] (LV2_Handle handle, uint32_t numFrames) { instanceOf (handle)->run (numFrames); },
        [] (LV2_Handle handle) { instanceOf (handle)->deactivate(); },
        [] (LV2_Handle handle) { delete instanceOf (handle); },
        extensionData,
    };
    return index == 0 ? &descriptor : nullptr;
}
