#pragma once

#include "engine/AnalysisValues.h"
#include "engine/Design.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "tools/files/PendingFile.h"
#include "tools/files/UserPath.h"

#include <functional>
#include <optional>
#include <vector>

namespace corvalisk::render
{

class AudioFileReader;
class AudioFileWriter;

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

/** The report, one CSV row per block as the blocks come (levels, then the published values
    where there are any), so that memory does not grow with the file. Throws a Failure
    where the file cannot be written. */
class ReportWriter
{
public:
    explicit ReportWriter (PendingFile& file);
    void add (const BlockRecord& block);
    void finish();

private:
    PendingFile& file;
    juce::MemoryOutputStream waiting;
    int rows = 0;
};

/** The levels over time at the plot's resolution: blocks shorter than a few milliseconds are
    merged, so that the history stays small however long the file and short the blocks. */
class LevelHistory
{
public:
    void add (const BlockRecord& block, double blockSeconds);
    const std::vector<BlockRecord>& records() const { return merged; }

private:
    std::vector<BlockRecord> merged;
    double openSeconds = 0.0;
    double inputSquares = 0.0, outputSquares = 0.0;
};

/** Input level, output level and gain reduction over time. */
juce::Image drawLevelPlot (const std::vector<BlockRecord>& blocks, int width, int height);

void writePng (PendingFile& file, const juce::Image& image);

struct Comparison
{
    bool identical = false;
    juce::String difference; // why not, in a few words
};

/** Whether two audio files hold the same samples, bit for bit, at the same rate. Throws a
    Failure where either cannot be read. */
Comparison compareAudioFiles (const UserPath& a, const UserPath& b);

} // namespace corvalisk::render
