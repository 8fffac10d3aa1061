#pragma once

#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace corvalisk::test
{
using corvalisk::analysisTable;
using corvalisk::AnalysisValues;

/** The published values' rows that tests look at, by their report columns. */
inline constexpr auto grDb = analysisRow ("gr_db"), detectorDb = analysisRow ("detector_db"),
                      envelopeDb = analysisRow ("envelope_db"), averageDb = analysisRow ("average_db"),
                      thresholdDb = analysisRow ("threshold_db"), targetGrDb = analysisRow ("target_gr_db"),
                      makeupDb = analysisRow ("makeup_db"), wetGainDb = analysisRow ("wet_gain_db"),
                      satDrive = analysisRow ("sat_drive_db");

/** Whether there is a display for tests of windows (under Xvfb); they skip without one. */
inline bool hasDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

inline void setParameter (CorvaliskAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline float parameterValue (const CorvaliskAudioProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

/** Prepares a processor for mono or stereo at the given rate. */
inline void prepare (CorvaliskAudioProcessor& p, double sampleRate, int channels, int blockSize = 512)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    EXPECT_TRUE (p.setBusesLayout (layout));
    p.setRateAndBufferSizeDetails (sampleRate, blockSize);
    p.prepareToPlay (sampleRate, blockSize);
}

inline void process (CorvaliskAudioProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

/** Expects a state chunk to set the four parameters to these values, as far as floats go. */
inline void expectStateSets (const juce::MemoryBlock& chunk, float frequencyHz, float q, float parallelPercent,
                             float saturationPercent)
{
    CorvaliskAudioProcessor restored;
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_FLOAT_EQ (parameterValue (restored, "frequency"), frequencyHz);
    EXPECT_FLOAT_EQ (parameterValue (restored, "q"), q);
    EXPECT_FLOAT_EQ (parameterValue (restored, "parallelAmount"), parallelPercent);
    EXPECT_FLOAT_EQ (parameterValue (restored, "saturation"), saturationPercent);
}

/** A folder of its own in the temporary folder, removed with all it holds. */
struct TemporaryFolder
{
    TemporaryFolder() { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }
    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    const juce::File folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("corvalisk", {});
};

inline bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

inline bool sameBits (const AnalysisValues& a, const AnalysisValues& b)
{
    return std::memcmp (&a, &b, sizeof (AnalysisValues)) == 0;
}

} // namespace corvalisk::test
