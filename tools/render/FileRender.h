#pragma once

#include "tools/render/AudioFile.h"
#include "tools/render/Render.h"
#include "tools/render/UserPath.h"

#include <optional>

namespace corvalisk::render
{

struct FileRenderSettings
{
    int blockSize = 512;
    std::function<AnalysisValues()> analysis;
    std::function<void (double)> onProgress;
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

} // namespace corvalisk::render
