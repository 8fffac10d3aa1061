/*
 * Condenses block levels into a short history, draws such records as a plot and encodes the image
 * as PNG. LevelHistory::add expects blocks in time order, because it only ever merges into the
 * last record. drawLevelPlot maps time and decibels to pixels through small lambdas shared by the
 * grid and the curves, and writePng passes the finished bytes to a pending file.
 */
#include "tools/rendering/Plot.h"

#include "tools/files/Failure.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace corvalisk::render
{
namespace
{
constexpr auto gainReduction = analysisRow ("gr_db");
} // namespace

// The last record stays open until it covers at least 5 ms; the three sums belong to it alone.
// Blocks of 64 frames at 48 kHz last 1.33 ms, so four make a record of 5.33 ms and the fifth opens
// the next. The levels are worked out again on each call, so records() is current at any time.
// blockSeconds must be above zero, as the sums are divided by their total time.
void LevelHistory::add (const BlockRecord& block, double blockSeconds)
{
    constexpr double shortestSeconds = 0.005;
    // Decibels cannot be averaged directly, so they go back to power: -10 dB is 0.1. Weighting by
    // seconds lets a short last block count for less.
    auto power = [] (float db) { return std::pow (10.0, db / 10.0); };
    if (merged.empty() || openSeconds >= shortestSeconds)
    {
        // The copy gives the record its first block's time, peaks and published values; the maxima
        // below then compare the block with itself and change nothing.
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
    // Where either side has no published values, the record keeps what it had.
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
    // The time axis ends at the last record's time. The lower bound keeps xFor from dividing by
    // zero when the only record is at 0 s.
    const auto duration = blocks.empty() ? 1.0 : juce::jmax (1.0e-3, blocks.back().timeSeconds);
    auto xFor = [&] (double t) { return area.getX() + area.getWidth() * (float) (t / duration); };
    // Both scales start with 0 dB at the top and are clamped to the plot area: a level of -30 dB
    // and a gain reduction of 12 dB both land halfway down.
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
        // The right scale shares the grid lines, 24 dB over the height that holds 60 on the left,
        // hence the factor 0.4: the -12 dB line reads 4.8 dB.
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
    // Only the first record is tested, yet the curve reads the values of each one, so either all
    // records carry them or the first must not.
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
    // Encoding goes to memory first, so a failure there throws before anything is written to the
    // file.
    if (! juce::PNGImageFormat().writeImageToStream (image, png))
        throw Failure { "cannot encode " + juce::String (file.shownAs()) };
    file.write (png.getData(), png.getDataSize());
}

} // namespace corvalisk::render
