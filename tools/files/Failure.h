#pragma once

#include <juce_core/juce_core.h>

namespace corvalisk::render
{

constexpr int exitFailure = 1, exitUsage = 2, exitDifferent = 3;

/** A failure worth one line on the terminal, and the exit status it ends the run with. */
struct Failure
{
    juce::String message;
    int exitCode = exitFailure;
};

} // namespace corvalisk::render
