/*
 * Pulls audio from the reader block by block, processes it in place, writes it out and gathers
 * statistics on the way. The input is measured before processBlock overwrites the shared buffer.
 * Within a block the callbacks run in a fixed order: analysis, onBlock, then onProgress. The
 * processor must be prepared beforehand, as FileRender::run does.
 */
#include "tools/rendering/Stream.h"

#include "tools/files/AudioFile.h"

#include <cmath>

namespace corvalisk::render
{
namespace
{
constexpr auto gainReduction = analysisRow ("gr_db");

// Frame positions count from the start of the block, and -1 means there is none; renderStream adds
// the frames already done.
struct Levels
{
    float peak = 0.0f, rms = 0.0f;
    int peakFrame = -1, nonFinite = 0, firstNonFinite = -1;
};

/** Peak and RMS of the finite samples, where the peak is, and where the others are. */
Levels measure (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    Levels levels;
    double sumOfSquares = 0.0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = buffer.getSample (ch, i);
            if (! std::isfinite (x))
            {
                ++levels.nonFinite;
                levels.firstNonFinite = levels.firstNonFinite < 0 ? i : std::min (levels.firstNonFinite, i);
                continue;
            }
            // Channels are scanned one after the other, so a later channel can hold an equal peak
            // at an earlier frame: 0.5 at frame 10 on the left and at frame 3 on the right gives
            // 3. In silence the position stays -1.
            if (std::abs (x) > levels.peak || (std::abs (x) == levels.peak && i < levels.peakFrame))
            {
                levels.peak = std::abs (x);
                levels.peakFrame = i;
            }
            sumOfSquares += (double) x * x;
        }
    // Non-finite samples add nothing to the sum but still count here, so they weigh as silence.
    const auto count = (double) numSamples * buffer.getNumChannels();
    levels.rms = count > 0 ? (float) std::sqrt (sumOfSquares / count) : 0.0f;
    return levels;
}
} // namespace

float toDb (float gain)
{
    // Zero gain gives the floor and not minus infinity, which keeps later arithmetic on levels
    // finite.
    return juce::Decibels::gainToDecibels (gain, design::levelFloorDb);
}

juce::String dbfsText (float gain)
{
    const auto db = toDb (gain);
    return (db > 0.0f ? "+" : "") + juce::String (db, 1) + " dBFS";
}

RenderStats renderStream (juce::AudioProcessor& processor, AudioFileReader& reader, AudioFileWriter& writer,
                          const StreamSettings& settings)
{
    const auto& info = reader.info();
    juce::AudioBuffer<float> block (info.channels, settings.blockSize);
    juce::MidiBuffer midi;
    RenderStats stats;
    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (;;)
    {
        // Back to full size, as a short read may have shrunk the block on the last pass; the final
        // argument lets the memory be reused.
        block.setSize (info.channels, settings.blockSize, false, false, true);
        const auto n = reader.read (block, settings.blockSize);
        if (n == 0)
            break;
        // Cut to the frames read, keeping their content, so that the processor sees no stale
        // samples after a short read.
        block.setSize (info.channels, n, true, false, true);

        const auto input = measure (block, n);
        processor.processBlock (block, midi);
        writer.write (block, n);

        // Strictly greater, so the earliest of equal peaks is kept. With blocks of 512, frame 10
        // of the third block is frame 1034 of the file.
        if (input.peak > stats.inputPeak)
        {
            stats.inputPeak = input.peak;
            stats.inputPeakFrame = stats.frames + input.peakFrame;
        }
        // Must come before the count grows below: a count of zero is how the first such block is
        // recognised.
        if (input.nonFinite > 0 && stats.nonFiniteInputSamples == 0)
            stats.firstNonFiniteInputFrame = stats.frames + input.firstNonFinite;
        stats.nonFiniteInputSamples += input.nonFinite;
        // Asked for once, after processBlock, so the statistics and the record share the same
        // values.
        const auto analysis = settings.analysis ? std::optional<AnalysisValues> (settings.analysis()) : std::nullopt;
        if (analysis.has_value())
            stats.largestGainReductionDb = juce::jmax (stats.largestGainReductionDb, (*analysis)[gainReduction]);
        // The output is measured only when there is a listener for it, which saves a second pass
        // over the samples.
        if (settings.onBlock)
        {
            const auto output = measure (block, n);
            BlockRecord record;
            // stats.frames has not yet moved on, so this is the time at which the block starts.
            record.timeSeconds = (double) stats.frames / info.sampleRate;
            record.inputPeakDb = toDb (input.peak);
            record.inputRmsDb = toDb (input.rms);
            record.outputPeakDb = toDb (output.peak);
            record.outputRmsDb = toDb (output.rms);
            record.analysis = analysis;
            settings.onBlock (record);
        }
        stats.frames += n;

        if (settings.onProgress)
            settings.onProgress (stats.frames);
    }

    stats.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    return stats;
}

} // namespace corvalisk::render
