#pragma once

#include "engine/AnalysisValues.h"
#include "engine/Design.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

namespace corvalisk::render
{

class AudioFileReader;
class AudioFileWriter;

/** A gain in dB, down to the design's level floor. */
float toDb (float gain);

/** A level as a signed number of dB relative to full scale, to a tenth. */
juce::String dbfsText (float gain);

/** Levels of one processed block, and what the processor published after it. */
struct BlockRecord
{
    double timeSeconds = 0.0;
    float inputPeakDb = design::levelFloorDb, inputRmsDb = design::levelFloorDb, outputPeakDb = design::levelFloorDb,
          outputRmsDb = design::levelFloorDb;
    std::optional<AnalysisValues> analysis;
};

struct RenderStats
{
    juce::int64 frames = 0;
    double wallSeconds = 0.0;
    float inputPeak = 0.0f;                // of the finite samples
    juce::int64 inputPeakFrame = -1;       // where it first stands
    float largestGainReductionDb = 0.0f;   // where the processor publishes it
    juce::int64 nonFiniteInputSamples = 0; // NaNs and infinities in the input
    juce::int64 firstNonFiniteInputFrame = -1;
};

struct StreamSettings
{
    int blockSize = 512;
    std::function<AnalysisValues()> analysis;         // empty where the processor publishes nothing
    std::function<void (juce::int64)> onProgress;     // frames rendered so far
    std::function<void (const BlockRecord&)> onBlock; // empty where nobody asks for the blocks
};

/** Streams the reader through the prepared processor into the writer in blocks of the given
    size (the last one shorter), as a host would, for as long as the input holds audio.
    Throws a Failure where reading or writing fails. */
RenderStats renderStream (juce::AudioProcessor& processor, AudioFileReader& reader, AudioFileWriter& writer,
                          const StreamSettings& settings);

} // namespace corvalisk::render
