#pragma once

#include "tools/files/AudioFile.h"
#include "tools/files/UserPath.h"
#include "tools/rendering/Stream.h"

#include <optional>

namespace corvalisk::render
{

struct FileRenderSettings
{
    int blockSize = 512;
    std::function<AnalysisValues()> analysis;
    std::function<void (juce::int64)> onProgress; // frames rendered so far
    std::function<void (const BlockRecord&)> onBlock;
};

struct FileRenderResult
{
    RenderStats stats;
    double sampleRate = 0.0;
    int channels = 0, bits = 0;
    float outputPeak = 0.0f;         // of what was written
    float peakBeforeClipping = 0.0f; // of what the processor gave
    juce::int64 clippedSamples = 0;
    juce::StringArray warnings; // one line each
};

/** One input rendered into one output. Everything that can be refused before the audio runs
    is refused on construction: the input opened, the output's format and depth decided and its
    hidden file created. The output appears whole, when committed, or not at all. */
class FileRender
{
public:
    /** bits: the output's depth (16, 24, or 32 for floating point), or the input's. Throws a
        Failure (or a FileError) naming what went wrong. */
    FileRender (const UserPath& input, const UserPath& output, const Destination& destination, std::optional<int> bits);

    /** Lines worth telling before the render: a depth chosen because the format needs it. */
    const juce::StringArray& notes() const { return plan.notes; }

    double sampleRate() const { return reader.info().sampleRate; }

    /** What the input seems to hold, for progress: the render may find more or fewer. */
    juce::int64 expectedFrames() const { return reader.info().expectedFrames; }

    /** Renders the whole input through the processor, which it prepares for the input. */
    FileRenderResult run (juce::AudioProcessor& processor, const FileRenderSettings& settings);

    /** The finished output, to be put in place (alone, or with the files beside it). */
    PendingFile& output() { return pending; }

    /** How the output is written. */
    struct OutputPlan
    {
        int bits, format;
        juce::StringArray notes;
    };

private:
    UserPath inputPath;
    AudioFileReader reader;
    OutputPlan plan;
    PendingFile pending;
};

/** What a FileRender of the input into the output would refuse, found without writing: the
    input opened and read as audio that holds some, the output's format and depth decided.
    Gives the frames the input seems to hold; throws the Failure the render would. */
juce::int64 checkRender (const UserPath& input, const UserPath& output, std::optional<int> bits);

} // namespace corvalisk::render
