#pragma once

#include "tools/files/UserPath.h"

#include <juce_core/juce_core.h>

namespace corvalisk::render
{

struct Comparison
{
    bool identical = false;
    juce::String difference; // why not, in a few words
};

/** Whether two audio files hold the same samples, bit for bit, at the same rate. Throws a
    Failure where either cannot be read. */
Comparison compareAudioFiles (const UserPath& a, const UserPath& b);

} // namespace corvalisk::render
