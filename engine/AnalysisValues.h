#pragma once

// The values the signal path publishes after every block, every fact about each in one row: the
// engine reads each from where the row says, the processor passes them on in the table's order,
// the editor shows a bar for each, the renderer's report gives each a column. Adding a value is
// a row here.

#include "engine/Design.h"
#include "engine/kernels/Kernels.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace corvalisk
{

/** Where the signal path stands after a block: what the published values are read from. */
struct BlockEnd
{
    const kernels::State& state;     // as the block's last sample left it
    const kernels::Results& results; // the block's peaks, and its last sample's values
    const kernels::Kernels& build;

    /** A gain in dB, never below the level floor, through the build's own logarithm. */
    float decibels (float gain) const
    {
        return gain > 0.0f ? std::max (design::levelFloorDb, 20.0f * kernels::apply (build.log10, gain))
                           : design::levelFloorDb;
    }
};

/** How a block's samples make one value. */
enum class Accumulation
{
    peak, // the largest
    last  // the last sample's
};

struct AnalysisValueSpec
{
    const char* name;    // the report's column, which users' scripts read: it never changes
    const char* caption; // the editor's row, as screen readers announce it too
    const char* unit;
    float low, high; // where the editor's bar is empty and where it is full
    float initial;   // what it reads before the first block: for a level, the level floor
    Accumulation accumulation;
    float (*read) (const BlockEnd&);
};

inline constexpr std::array analysisTable {
    AnalysisValueSpec { "gr_db", "GR", "dB", 0.0f, 18.0f, 0.0f, Accumulation::peak,
                        [] (const BlockEnd& e) { return e.results.peakGainReductionDb; } },
    AnalysisValueSpec { "detector_db", "Detector", "dB", design::levelFloorDb, 0.0f, design::levelFloorDb,
                        Accumulation::peak, [] (const BlockEnd& e) { return e.results.peakDetectorDb; } },
    AnalysisValueSpec { "envelope_db", "Envelope", "dB", design::levelFloorDb, 0.0f, design::levelFloorDb,
                        Accumulation::last, [] (const BlockEnd& e) { return e.state.envelopeDb; } },
    AnalysisValueSpec { "average_db", "Average", "dB", design::levelFloorDb, 0.0f, design::levelFloorDb,
                        Accumulation::last, [] (const BlockEnd& e) { return e.state.averageDb; } },
    AnalysisValueSpec { "threshold_db", "Threshold", "dB", design::lowestThresholdDb, design::highestThresholdDb,
                        design::startingThresholdDb, Accumulation::last,
                        [] (const BlockEnd& e) { return e.state.thresholdDb; } },
    AnalysisValueSpec { "target_gr_db", "Target GR", "dB", 0.0f, 18.0f, 0.0f, Accumulation::last,
                        [] (const BlockEnd& e) { return e.results.targetGainReductionDb; } },
    AnalysisValueSpec { "makeup_db", "Makeup", "dB", 0.0f, 18.0f, 0.0f, Accumulation::last,
                        [] (const BlockEnd& e) { return e.state.makeupDb; } },
    AnalysisValueSpec { "wet_gain_db", "Wet Gain", "dB", -18.0f, 6.0f, 0.0f, Accumulation::last,
                        [] (const BlockEnd& e) { return e.decibels (e.results.wetGain); } },
    AnalysisValueSpec { "sat_drive_db", "Sat Drive", "dB", 0.0f, 20.0f, 0.0f, Accumulation::last,
                        [] (const BlockEnd& e)
                        { return e.results.drive > 0.0f ? e.decibels (e.results.drive) : 0.0f; } },
};

/** The row of the value with this name. */
constexpr std::size_t analysisRow (std::string_view name)
{
    std::size_t row = 0;
    while (row < analysisTable.size() && analysisTable[row].name != name)
        ++row;
    return row;
}

/** One block's values, in the table's order; each at its initial reading until it is set. */
struct AnalysisValues
{
    std::array<float, analysisTable.size()> inOrder = initialReadings();

    float& operator[] (std::size_t row) { return inOrder[row]; }
    float operator[] (std::size_t row) const { return inOrder[row]; }

private:
    static constexpr std::array<float, analysisTable.size()> initialReadings()
    {
        std::array<float, analysisTable.size()> readings {};
        for (std::size_t row = 0; row < readings.size(); ++row)
            readings[row] = analysisTable[row].initial;
        return readings;
    }
};

/** A value read over two stretches, from its reading over each, as its row accumulates. */
constexpr float accumulate (Accumulation how, float earlier, float later)
{
    return how == Accumulation::peak ? std::max (earlier, later) : later;
}

} // namespace corvalisk
