/*
 * Collects CSV text in memory and hands it to the pending file in batches. The constructor queues
 * the header, add appends a row and flushes once more than 64 KiB are waiting, and finish writes
 * the rest. The caller must call finish after the last add, since no destructor does it.
 */
#include "tools/rendering/Report.h"

#include <cstdio>

namespace corvalisk::render
{
namespace
{
/** As many significant digits as it takes for the text to read back as the same float. */
juce::String exactText (float value)
{
    char text[32];
    // Nine significant digits are enough for any finite float: 0.1f becomes 0.100000001.
    std::snprintf (text, sizeof (text), "%.9g", (double) value);
    return text;
}
} // namespace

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
    // A block without published values still gets its commas, so each row has as many columns as
    // the header.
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

} // namespace corvalisk::render
