// Drives the processor with fuzzed sequences of what a host can do: prepare at any rate (0,
// negative, NaN and absurd ones included) and layout, blocks of any size (0 included), parameter
// values in and far out of range (NaN and infinity included) and samples of any kind. Every
// output must be finite and within the soft clipper's bound.

#include "plugin/PluginProcessor.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

namespace
{
constexpr float clipCeiling = 1.0f / 0.95f;

float anyFloat (FuzzedDataProvider& input)
{
    switch (input.ConsumeIntegralInRange (0, 7))
    {
    case 0:
        return std::numeric_limits<float>::quiet_NaN();
    case 1:
        return std::numeric_limits<float>::infinity() * (input.ConsumeBool() ? 1.0f : -1.0f);
    case 2:
        return std::numeric_limits<float>::denorm_min() * (float) input.ConsumeIntegral<uint8_t>();
    case 3:
        return std::numeric_limits<float>::max() * (input.ConsumeBool() ? 1.0f : -1.0f);
    case 4:
        return input.ConsumeFloatingPoint<float>();
    default:
        return input.ConsumeFloatingPointInRange (-4.0f, 4.0f);
    }
}

void prepare (CorvaliskAudioProcessor& processor, FuzzedDataProvider& input)
{
    const auto set = input.ConsumeBool() ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    processor.setBusesLayout ({ { set }, { set } });
    const auto sampleRate = input.ConsumeBool() ? (double) anyFloat (input) : input.ConsumeFloatingPoint<double>();
    const auto blockSize = input.ConsumeIntegralInRange (1, 8192);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

void processBlock (CorvaliskAudioProcessor& processor, FuzzedDataProvider& input)
{
    const auto channels = input.ConsumeIntegralInRange (1, 3);
    const auto samples = input.ConsumeIntegralInRange (0, 8192);
    juce::AudioBuffer<float> buffer (channels, samples);
    const auto pattern = input.ConsumeIntegralInRange (0, 2);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i,
                              pattern == 0   ? anyFloat (input)
                              : pattern == 1 ? input.ConsumeFloatingPointInRange (-2.0f, 2.0f)
                                             : 0.25f);

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    for (int ch = 0; ch < juce::jmin (channels, processor.getTotalNumOutputChannels()); ++ch)
        for (int i = 0; i < samples; ++i)
            if (! (std::abs (buffer.getSample (ch, i)) <= clipCeiling))
            {
                std::fprintf (stderr, "processor fuzzer: the output is %g at channel %d, sample %d\n",
                              (double) buffer.getSample (ch, i), ch, i);
                std::abort();
            }

    for (const auto value : processor.getAnalysisValues().inOrder)
        if (std::isnan (value))
        {
            std::fprintf (stderr, "processor fuzzer: published value is NaN\n");
            std::abort();
        }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Kept for the life of the process: the framework's own statics are gone by the time a
    // static initialiser would be destroyed at exit.
    [[maybe_unused]] static const auto* juce = new juce::ScopedJuceInitialiser_GUI();
    FuzzedDataProvider input (data, size);
    CorvaliskAudioProcessor processor;
    const char* ids[] = { "frequency", "q", "parallelAmount", "saturation" };
    prepare (processor, input);

    while (input.remaining_bytes() > 0)
    {
        switch (input.ConsumeIntegralInRange (0, 4))
        {
        case 0:
            prepare (processor, input);
            break;
        case 1: // a raw value, as no host would write it: anything goes
            processor.apvts.getRawParameterValue (ids[input.ConsumeIntegralInRange (0, 3)])->store (anyFloat (input));
            break;
        case 2:
            processor.apvts.getParameter (ids[input.ConsumeIntegralInRange (0, 3)])
                ->setValueNotifyingHost (input.ConsumeFloatingPointInRange (0.0f, 1.0f));
            break;
        default:
            processBlock (processor, input);
            break;
        }
    }
    return 0;
}
