// One hour of audio (or SECONDS from the command line) through the processor with random
// automation: every output sample within the soft clipper's bound, every published value
// finite, and no growth in memory use. Run by scripts/soak.sh; not part of the test suite.

#include "plugin/PluginProcessor.h"

#include <fstream>
#include <iostream>

namespace
{
long residentKilobytes()
{
    std::ifstream status ("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key)
        if (key == "VmRSS:" && status >> value)
            return value;
    return -1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const double seconds = argc > 1 ? std::atof (argv[1]) : 3600.0;
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    CorvaliskAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (2026);
    const char* ids[] = { "frequency", "q", "parallelAmount", "saturation" };

    const auto totalBlocks = (long) (seconds * sampleRate / blockSize);
    const auto startKb = residentKilobytes();
    long memoryAtTenPercent = 0, outOfBounds = 0, notFinite = 0;
    float level = 0.5f;

    for (long block = 0; block < totalBlocks; ++block)
    {
        if (random.nextInt (20) == 0) // automation now and then, of any parameter
            processor.apvts.getParameter (ids[random.nextInt (4)])->setValueNotifyingHost (random.nextFloat());
        if (block % 2000 == 0) // the level wanders from near silence to well over full scale
            level = juce::Decibels::decibelsToGain (random.nextFloat() * 90.0f - 80.0f);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            if (! (buffer.getMagnitude (ch, 0, blockSize) <= 1.0f / 0.95f))
                ++outOfBounds;
        for (const auto value : processor.getAnalysisValues().inOrder)
            if (! std::isfinite (value))
                ++notFinite;
        if (block == totalBlocks / 10)
            memoryAtTenPercent = residentKilobytes();
    }

    const auto endKb = residentKilobytes();
    std::cout << "soak: " << seconds << " s of stereo audio at 48 kHz in " << totalBlocks << " blocks; "
              << "resident memory " << startKb << " kB at the start, " << memoryAtTenPercent << " kB after 10 %, "
              << endKb << " kB at the end; " << outOfBounds << " blocks out of bounds, " << notFinite
              << " non-finite published values\n";
    const auto drifted = endKb > memoryAtTenPercent + 1024; // more than 1 MB of growth after warming up
    return outOfBounds == 0 && notFinite == 0 && ! drifted ? 0 : 1;
}
