#pragma once

#include "tools/rendering/Stream.h"
#include "writer/PendingFile.h"

#include <vector>

namespace corvalisk::render
{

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

} // namespace corvalisk::render
