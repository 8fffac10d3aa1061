#pragma once

#include "plugin/PluginProcessor.h"

#include <atomic>
#include <thread>

namespace corvalisk::test
{

/** An audio thread of a host: processes blocks of noise through a prepared stereo processor
    until it is destroyed, counting them and noting any output beyond the clipper's bound. */
class AudioThread
{
public:
    explicit AudioThread (CorvaliskAudioProcessor& processorToRun)
        : processor (processorToRun)
    {
    }

    ~AudioThread()
    {
        running = false;
        thread.join();
    }

    AudioThread (const AudioThread&) = delete;
    AudioThread& operator= (const AudioThread&) = delete;

    long blocks() const { return blockCount; }
    bool outputStayedBounded() const { return ! outOfBounds; }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (1);
        while (running)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
            processor.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                if (! (buffer.getMagnitude (ch, 0, buffer.getNumSamples()) <= 1.0f / 0.95f))
                    outOfBounds = true;
            ++blockCount;
        }
    }

    CorvaliskAudioProcessor& processor;
    std::atomic<bool> running { true }, outOfBounds { false };
    std::atomic<long> blockCount { 0 };
    std::thread thread { [this] { run(); } };
};

} // namespace corvalisk::test
