#include "tools/rendering/Stream.h"

#include "tools/files/AudioFile.h"
#include "tools/files/Failure.h"
#include "tools/files/PendingFile.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace corvalisk::render
{
namespace
{
constexpr auto gainReduction = analysisRow ("gr_db");

float toDb (float gain)
{
    return juce::Decibels::gainToDecibels (gain, design::levelFloorDb);
}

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
            if (std::abs (x) > levels.peak || (std::abs (x) == levels.peak && i < levels.peakFrame))
            {
                levels.peak = std::abs (x);
                levels.peakFrame = i;
            }
            sumOfSquares += (double) x * x;
        }
    const auto count = (double) numSamples * buffer.getNumChannels();
    levels.rms = count > 0 ? (float) std::sqrt (sumOfSquares / count) : 0.0f;
    return levels;
}

/** As many significant digits as it takes for the text to read back as the same float. */
juce::String exactText (float value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.9g", (double) value);
    return text;
}
} // namespace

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
        block.setSize (info.channels, settings.blockSize, false, false, true);
        const auto n = reader.read (block, settings.blockSize);
        if (n == 0)
            break;
        block.setSize (info.channels, n, true, false, true);

        const auto input = measure (block, n);
        processor.processBlock (block, midi);
        writer.write (block, n);

        if (input.peak > stats.inputPeak)
        {
            stats.inputPeak = input.peak;
            stats.inputPeakFrame = stats.frames + input.peakFrame;
        }
        if (input.nonFinite > 0 && stats.nonFiniteInputSamples == 0)
            stats.firstNonFiniteInputFrame = stats.frames + input.firstNonFinite;
        stats.nonFiniteInputSamples += input.nonFinite;
        const auto analysis = settings.analysis ? std::optional<AnalysisValues> (settings.analysis()) : std::nullopt;
        if (analysis.has_value())
            stats.largestGainReductionDb = juce::jmax (stats.largestGainReductionDb, (*analysis)[gainReduction]);
        if (settings.onBlock)
        {
            const auto output = measure (block, n);
            BlockRecord record;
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

ReportWriter::ReportWriter (PendingFile& target)
    : file (target)
{
    waiting << "block,time_s,input_peak_db,input_rms_db,output_peak_db,output_rms_db";
    for (const auto& row : analysisTable)
        waiting << ',' << row.name;
    waiting << '\n';
}

void ReportWriter::add (const BlockRecord& b)
{
    waiting << rows++ << ',' << juce::String (b.timeSeconds, 6) << ',' << exactText (b.inputPeakDb) << ','
            << exactText (b.inputRmsDb) << ',' << exactText (b.outputPeakDb) << ',' << exactText (b.outputRmsDb);
    for (size_t row = 0; row < analysisTable.size(); ++row)
        waiting << ',' << (b.analysis.has_value() ? exactText ((*b.analysis)[row]) : juce::String());
    waiting << '\n';
    if (waiting.getDataSize() > (1 << 16))
        finish();
}

void ReportWriter::finish()
{
    file.write (waiting.getData(), waiting.getDataSize());
    waiting.reset();
}

void LevelHistory::add (const BlockRecord& block, double blockSeconds)
{
    constexpr double shortestSeconds = 0.005;
    auto power = [] (float db) { return std::pow (10.0, db / 10.0); };
    if (merged.empty() || openSeconds >= shortestSeconds)
    {
        merged.push_back (block);
        openSeconds = inputSquares = outputSquares = 0.0;
    }
    // Peaks are the loudest of the merged blocks, levels their mean power; each published value
    // accumulates as its row says.
    auto& open = merged.back();
    inputSquares += power (block.inputRmsDb) * blockSeconds;
    outputSquares += power (block.outputRmsDb) * blockSeconds;
    openSeconds += blockSeconds;
    open.inputPeakDb = std::max (open.inputPeakDb, block.inputPeakDb);
    open.outputPeakDb = std::max (open.outputPeakDb, block.outputPeakDb);
    open.inputRmsDb = toDb ((float) std::sqrt (inputSquares / openSeconds));
    open.outputRmsDb = toDb ((float) std::sqrt (outputSquares / openSeconds));
    if (open.analysis.has_value() && block.analysis.has_value())
        for (size_t row = 0; row < analysisTable.size(); ++row)
            (*open.analysis)[row] =
                accumulate (analysisTable[row].accumulation, (*open.analysis)[row], (*block.analysis)[row]);
}

juce::Image drawLevelPlot (const std::vector<BlockRecord>& blocks, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff101217));

    const auto area = juce::Rectangle<float> (60.0f, 30.0f, (float) width - 120.0f, (float) height - 70.0f);
    const auto duration = blocks.empty() ? 1.0 : juce::jmax (1.0e-3, blocks.back().timeSeconds);
    auto xFor = [&] (double t) { return area.getX() + area.getWidth() * (float) (t / duration); };
    auto levelY = [&] (float db) { return area.getY() + area.getHeight() * juce::jlimit (0.0f, 1.0f, -db / 60.0f); };
    auto grY = [&] (float db) { return area.getY() + area.getHeight() * juce::jlimit (0.0f, 1.0f, db / 24.0f); };

    g.setFont (12.0f);
    for (int db = 0; db >= -60; db -= 12)
    {
        g.setColour (juce::Colour (0xff2c313c));
        g.drawHorizontalLine ((int) levelY ((float) db), area.getX(), area.getRight());
        g.setColour (juce::Colour (0xff97a0ae));
        g.drawText (juce::String (db) + " dB", 4, (int) levelY ((float) db) - 8, 52, 16,
                    juce::Justification::centredRight);
        g.drawText (juce::String ((float) -db * 0.4f, 1) + " dB", (int) area.getRight() + 6,
                    (int) levelY ((float) db) - 8, 52, 16, juce::Justification::centredLeft);
    }

    auto trace = [&] (auto valueY, juce::Colour colour, float thickness)
    {
        juce::Path path;
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            const juce::Point<float> point (xFor (blocks[i].timeSeconds), valueY (blocks[i]));
            i == 0 ? path.startNewSubPath (point) : path.lineTo (point);
        }
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (thickness));
    };

    trace ([&] (const BlockRecord& b) { return levelY (b.inputRmsDb); }, juce::Colour (0xff5c6577), 1.2f);
    trace ([&] (const BlockRecord& b) { return levelY (b.outputRmsDb); }, juce::Colour (0xff8eb6ff), 1.4f);
    if (! blocks.empty() && blocks.front().analysis.has_value())
        trace ([&] (const BlockRecord& b) { return grY ((*b.analysis)[gainReduction]); }, juce::Colour (0xffe2b35a),
               1.4f);

    g.setColour (juce::Colour (0xffe9edf3));
    g.drawText ("Input RMS (grey), output RMS (blue), left scale; gain reduction (gold), right scale", 60, 6,
                width - 120, 18, juce::Justification::centredLeft);
    g.setColour (juce::Colour (0xff97a0ae));
    g.drawText (juce::String (duration, 2) + " s", (int) area.getRight() - 80, height - 34, 80, 16,
                juce::Justification::centredRight);
    g.drawText ("0 s", (int) area.getX(), height - 34, 80, 16, juce::Justification::centredLeft);
    return image;
}

void writePng (PendingFile& file, const juce::Image& image)
{
    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream (image, png))
        throw Failure { "cannot encode " + juce::String (file.shownAs()) };
    file.write (png.getData(), png.getDataSize());
}

Comparison compareAudioFiles (const UserPath& a, const UserPath& b)
{
    AudioFileReader readerA (a), readerB (b);
    const auto &infoA = readerA.info(), &infoB = readerB.info();
    if (infoA.channels != infoB.channels)
        return { false, "different channel counts, " + juce::String (infoA.channels) + " and " +
                            juce::String (infoB.channels) };
    if (infoA.sampleRate != infoB.sampleRate)
        return { false, "different sample rates, " + juce::String (infoA.sampleRate) + " and " +
                            juce::String (infoB.sampleRate) + " Hz" };

    constexpr int chunk = 65536;
    juce::AudioBuffer<float> bufferA (infoA.channels, chunk), bufferB (infoB.channels, chunk);
    juce::int64 frames = 0, differing = 0;
    float largest = 0.0f;
    for (;;)
    {
        const auto n = readerA.read (bufferA, chunk), m = readerB.read (bufferB, chunk);
        for (int ch = 0; ch < infoA.channels; ++ch)
            for (int i = 0; i < juce::jmin (n, m); ++i)
            {
                // Bit for bit: a NaN is the same as itself, and -0 is not +0.
                const auto x = bufferA.getSample (ch, i), y = bufferB.getSample (ch, i);
                if (std::memcmp (&x, &y, sizeof (float)) == 0)
                    continue;
                ++differing;
                largest = juce::jmax (largest, std::abs (x - y));
            }
        frames += juce::jmin (n, m);
        if (n != m)
            return { false, "different lengths: one ends after " + juce::String (frames) + " frames" };
        if (n == 0)
            break;
    }

    if (differing > 0)
        return { false, juce::String (differing) + " samples differ, largest difference " + juce::String (largest) };
    return { true, {} };
}

} // namespace corvalisk::render
