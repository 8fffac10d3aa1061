#pragma once

#include "tools/rendering/Stream.h"
#include "writer/PendingFile.h"

namespace corvalisk::render
{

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

} // namespace corvalisk::render
