#pragma once

#include "processor/AnalysisValues.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>
#include <vector>

namespace corvalisk::render
{

/** Levels of one processed block, and what the processor published after it. */
struct BlockRecord
{
    double timeSeconds = 0.0;
    float inputPeakDb = -120.0f, inputRmsDb = -120.0f, outputPeakDb = -120.0f, outputRmsDb = -120.0f;
    std::optional<AnalysisValues> analysis;
};

struct RenderStats
{
    juce::int64 samples = 0;
    double wallSeconds = 0.0;
    float inputPeak = 0.0f, outputPeak = 0.0f;
    std::vector<BlockRecord> blocks;
};

struct StreamSettings
{
    int blockSize = 512;
    std::function<AnalysisValues()> analysis; // empty where the processor publishes nothing
    std::function<void (double)> onProgress;  // fraction done
};

/** Streams the reader through the prepared processor into the writer in blocks of the
    given size (the last one shorter), as a host would. */
juce::Result renderStream (juce::AudioProcessor& processor, juce::AudioFormatReader& reader,
                           juce::AudioFormatWriter& writer, const StreamSettings& settings, RenderStats& stats);

/** Writes one row per block: levels, then the nine published values where there are any. */
juce::Result writeReport (const juce::File& file, const std::vector<BlockRecord>& blocks);

/** Input level, output level and gain reduction over time. */
juce::Image drawLevelPlot (const std::vector<BlockRecord>& blocks, int width, int height);

/** Replaces the file with the bytes only once they are all written. */
juce::Result writeFileAtomically (const juce::File& file, const void* data, size_t size);

juce::Result writePng (const juce::File& file, const juce::Image& image);

struct Comparison
{
    bool identical = false;
    juce::int64 differingSamples = 0;
    float largestDifference = 0.0f;
    juce::String problem; // set where the files could not be compared
};

Comparison compareAudioFiles (juce::AudioFormatManager& formats, const juce::File& a, const juce::File& b);

} // namespace corvalisk::render
