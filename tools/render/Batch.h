#pragma once

#include "tools/files/PathChecks.h"
#include "tools/render/RenderOptions.h"

namespace corvalisk::render
{

/** Renders every input into the output folder under its own name, several at once, one line
    per file as each ends, against the frames each input was found to hold when it was checked.
    A file that fails is reported and the rest still run; the result is 0 where all succeeded. */
int renderBatch (const RenderOptions& options, OutputPlaces& places, const std::vector<juce::int64>& inputFrames);

} // namespace corvalisk::render
